// What a conversation opened from the list lets a person do with its
// messages: a part of a message copied with the keyboard.
#include "ChatControlsFixture.h"

#include "presentation/FMChatHistoryModel.h"
#include "presentation/FMChatViewModel.h"
#include "ui/chat/JXBaseChatCell.h"
#include "ui/chat/input/FMChatInputView.h"
#include "ui/chat/input/FMMentionListViewController.h"
#include "ui/chat/input/FMChatTextView.h"

#include <QClipboard>
#include <QFontMetricsF>

using namespace chatcontrols;

namespace {

// A message's text as its row lays it out, in the list's viewport.
JXChatSelectableText textOf(JXChatViewController* chat, const QString& messageId) {
    FMChatHistoryModel* h = chat->viewModel()->history();
    const QModelIndex index = h->index(h->rowOfMessage(messageId));
    chat->tableView()->scrollTo(index);
    QCoreApplication::processEvents();
    auto* kind = dynamic_cast<JXBaseChatCell*>(chat->tableView()->rowDelegate()->kindAt(index));
    if (!kind) return {};
    return kind->selectableText(JXBaseChatCell::valueOf(index),
                                kind->contentRectOf(chat->tableView()->visualRect(index), index));
}

} // namespace

TEST_F(ChatControls, APartOfAMessageSelectedTakesTheKeyboardAndCtrlCCopiesIt) {
    sendText(bob, me, "please copy this part", "cc-copy");
    ASSERT_TRUE(waitUntil([&] { return rowOf(bob) >= 0; }, 10000));
    JXChatViewController* chat = openByClick(bob);
    ASSERT_TRUE(chat);
    FMChatTextView* input = chat->inputArea()->findChild<FMChatInputView*>()->textView();
    ASSERT_TRUE(waitUntil([&] { return app->window()->focusWidget() == input; })) << "the input has the keyboard";
    ASSERT_TRUE(waitUntil([&] { return chat->viewModel()->history()->rowOfMessage("cc-copy") >= 0; }, 10000));
    const JXChatSelectableText t = textOf(chat, "cc-copy");
    ASSERT_FALSE(t.isNull());
    const QFontMetricsF metrics(t.font);
    QWidget* viewport = chat->tableView()->viewport();

    // A drag over "copy this" (from after "please " to after "this").
    const QPoint from = (t.rect.topLeft() + QPointF(metrics.horizontalAdvance("please ") + 1, 6)).toPoint();
    const QPoint to = (t.rect.topLeft() + QPointF(metrics.horizontalAdvance("please copy this") + 1, 6)).toPoint();
    QTest::mousePress(viewport, Qt::LeftButton, {}, from);
    QTest::mouseMove(viewport, to);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
    ASSERT_EQ(chat->selectedText(), "copy this");
    QWidget* keyboard = app->window()->focusWidget();
    EXPECT_EQ(keyboard, chat->tableView()) << "the selection has the keyboard";

    QApplication::clipboard()->setText("before");
    QTest::keyClick(keyboard, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "copy this");

    // A click beside the text ends the selection: the keyboard is the
    // input's again, and Ctrl+C there copies nothing of the message.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(viewport->width() - 5, 3));
    EXPECT_TRUE(chat->selectedText().isEmpty());
    EXPECT_EQ(app->window()->focusWidget(), input);
    QTest::keyClicks(app->window()->focusWidget(), "ok");
    EXPECT_EQ(input->plainText(), "ok");
    QApplication::clipboard()->setText("before");
    QTest::keyClick(app->window()->focusWidget(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "before");
}

