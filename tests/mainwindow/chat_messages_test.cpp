// What a conversation opened from the list shows and lets a person do with
// its messages: the gaps its stored sync tasks name fetched, stickers
// animated, a part of a message copied with the keyboard.
#include "ChatControlsFixture.h"

#include "presentation/FMChatHistoryModel.h"
#include "presentation/FMChatViewModel.h"
#include "presentation/FMEmojiManager.h"
#include "storage/FDBServer.h"
#include "storage/JXSeqNoModel.h"
#include "storage/JXSynTask.h"
#include "support/ChatRecord.h"
#include "ui/chat/FMChatStickers.h"
#include "ui/chat/JXBaseChatCell.h"
#include "ui/chat/input/FMChatInputView.h"
#include "ui/chat/input/FMMentionListViewController.h"
#include "ui/chat/input/FMChatTextView.h"
#include "support/StoredMessage.h"
#include "support/HistoryRow.h"

#include <QClipboard>
#include <QDir>
#include <QFontMetricsF>
#include <QJsonArray>

using namespace chatcontrols;

namespace {

// The contents of the chat's rows, oldest first.
QStringList contents(FMChatHistoryModel* rows) {
    QStringList out;
    for (int i = 0; i < rows->rowCount(); ++i)
        if (const auto m = rows->messageAt(i)) out << m->content;
    return out;
}

// A message's text as its row lays it out, in the list's viewport.
JXChatSelectableText textOf(JXChatViewController* chat, const QString& messageId) {
    FMChatHistoryModel* h = chat->viewModel()->history();
    const QModelIndex index = h->index(quibtest::rowOfId(*h, messageId));
    chat->tableView()->scrollTo(index);
    QCoreApplication::processEvents();
    auto* kind = dynamic_cast<JXBaseChatCell*>(chat->tableView()->rowDelegate()->kindAt(index));
    if (!kind) return {};
    return kind->selectableText(JXBaseChatCell::valueOf(index),
                                kind->contentRectOf(chat->tableView()->visualRect(index), index));
}

// A message's bubble as the screen shows it now.
QImage bubbleShot(JXChatViewController* chat, const QString& messageId, QColor* around = nullptr) {
    FMChatHistoryModel* h = chat->viewModel()->history();
    const QModelIndex index = h->index(quibtest::rowOfId(*h, messageId));
    chat->tableView()->scrollTo(index);
    QCoreApplication::processEvents();
    auto* kind = dynamic_cast<JXBaseChatCell*>(chat->tableView()->rowDelegate()->kindAt(index));
    if (!kind) return {};
    const QRect bubble = kind->layout(JXBaseChatCell::valueOf(index),
                                      kind->contentRectOf(chat->tableView()->visualRect(index), index)).bubble;
    const QImage shot = chat->tableView()->viewport()->grab().toImage();
    if (around) *around = shot.pixelColor(bubble.left() - 4, bubble.center().y());
    return shot.copy(bubble);
}

// The main window, when screenshots are asked for.
void shoot(QWidget* window, const QString& name) {
    const QString dir = qEnvironmentVariable("QUIB_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    EXPECT_TRUE(window->grab().save(QDir(dir).filePath(name)));
}

QSet<QRgb> coloursOf(const QImage& image) {
    QSet<QRgb> out;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) out.insert(image.pixel(x, y));
    return out;
}

} // namespace

TEST_F(ChatControls, OpeningAConversationDeletesItsFilledSyncTaskAndFetchesTheOpenOnesGap) {
    // The history by time brings nothing, nor do the session's own pulls of
    // missing numbers (a sweep a few seconds after signing in, which a busy
    // machine reaches before the click, or as soon as the gap is known):
    // only the task fills the gap.
    for (const char* action : {"tigase/chat_msgs", "tigase/pullChatMessageBySeqNos"})
        api.setHandler(action, [](const quibtest::RecordedRequest&) { return quibtest::CannedReply::ok(QJsonArray{}); });
    // Bob wrote three messages this client never got (the gap), then one it got.
    const qint64 base = QDateTime::currentMSecsSinceEpoch() - 60000;
    QList<Message::ChatMessage> lost;
    QSet<QString> lostIds;
    for (int i = 1; i <= 3; ++i) {
        lost << quibtest::chatRecord(bob, me, 1, QString("lost %1").arg(i), base + i * 1000, 1);
        lostIds << QString::fromStdString(lost.last().messagehead().messageid());
    }
    im.withholdFrom(me, lostIds);
    QList<qint64> lostSeq;
    for (const auto& m : lost) lostSeq << im.postChatMessage(m);
    ASSERT_NO_FATAL_FAILURE(bobWrites("cc-sync-here"));
    const auto here = quibtest::fetchedMessage(bob, "cc-sync-here");
    ASSERT_TRUE(here);
    const qint64 hereSeq = here->seqNo.toLongLong();
    ASSERT_GT(hereSeq, lostSeq.last());
    // The check of a message's number replaces the tasks below it by the
    // gap it finds: the tasks are stored once the session has taken this one.
    ASSERT_TRUE(waitUntil([&] {
        const auto record = JXSeqNoModel::read(bob);
        return record && record->maxSeqNo == QString::number(hereSeq);
    }, quibtest::kHangMs));

    // Two tasks stored beforehand: one whose gap holds the stored message,
    // one whose gap holds nothing stored.
    JXSynTask filled;
    filled.userId = bob;
    filled.startSeqNo = QString::number(lostSeq.last());
    filled.endSeqNo = QString::number(hereSeq + 2);
    ASSERT_TRUE(filled.insert());
    JXSynTask open;
    open.userId = bob;
    open.startSeqNo = "0";
    open.endSeqNo = QString::number(hereSeq);
    ASSERT_TRUE(open.insert());
    ASSERT_EQ(JXSynTask::getTaskWithUserId(bob).size(), 2);

    JXChatViewController* chat = openByClick(bob);
    ASSERT_TRUE(chat);
    FMChatHistoryModel* rows = chat->viewModel()->history();
    ASSERT_TRUE(waitUntil([&] { return rows->rowCount() == 4; }, 10000)) << contents(rows).join(" | ").toStdString();
    EXPECT_EQ(contents(rows), (QStringList{"lost 1", "lost 2", "lost 3", "hello"}));

    const auto asked = api.requestsFor("tigase/queryChatMessageBySeqNo");
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].param("toUserId"), bob);
    EXPECT_EQ(asked[0].param("startSeqNo"), "0");
    EXPECT_EQ(asked[0].param("endSeqNo"), QString::number(hereSeq));
    // The filled task is gone; the open one is kept, narrowed to what is
    // still missing below the page it brought.
    const auto tasks = JXSynTask::getTaskWithUserId(bob);
    ASSERT_EQ(tasks.size(), 1);
    EXPECT_EQ(tasks[0]->startSeqNo, "0");
    EXPECT_EQ(tasks[0]->endSeqNo, QString::number(lostSeq.first()));
    EXPECT_EQ(chat->viewModel()->openSyncTasks(), 1);
}

TEST_F(ChatControls, APartOfAMessageSelectedTakesTheKeyboardAndCtrlCCopiesIt) {
    sendText(bob, me, "please copy this part", "cc-copy");
    ASSERT_TRUE(waitUntil([&] { return rowOf(bob) >= 0; }, 10000));
    JXChatViewController* chat = openByClick(bob);
    ASSERT_TRUE(chat);
    FMChatTextView* input = chat->inputArea()->findChild<FMChatInputView*>()->textView();
    ASSERT_TRUE(waitUntil([&] { return app->window()->focusWidget() == input; })) << "the input has the keyboard";
    ASSERT_TRUE(waitUntil([&] { return quibtest::rowOfId(*chat->viewModel()->history(), "cc-copy") >= 0; }, 10000));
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

TEST_F(ChatControls, AStickerFromAFriendIsShownAnimatedAndANameNoStickerHasShowsNoPicture) {
    const QString sticker = "pulse.gif";
    ASSERT_TRUE(FMEmojiManager::shared().gifArr().contains(sticker)) << FMEmojiManager::shared().gifArr().join(",").toStdString();
    ASSERT_NO_FATAL_FAILURE(bobWrites());
    JXChatViewController* chat = openByClick(bob);
    ASSERT_TRUE(chat);
    FMChatHistoryModel* rows = chat->viewModel()->history();
    const auto postSticker = [&](const QString& name) {
        Message::ChatMessage m = quibtest::chatRecord(bob, me, 5, name, QDateTime::currentMSecsSinceEpoch(), 1);
        im.postChatMessage(m);
        const QString id = QString::fromStdString(m.messagehead().messageid());
        EXPECT_TRUE(waitUntil([&] { return quibtest::rowOfId(*rows, id) >= 0; }, 10000)) << name.toStdString();
        return id;
    };

    // The sticker's picture shows, and its frames change while it is on screen.
    const QString shown = postSticker(sticker);
    QImage first;
    ASSERT_TRUE(waitUntil([&] {
        first = bubbleShot(chat, shown);
        return coloursOf(first).size() > 2;
    }, 10000)) << "the picture shows";
    EXPECT_TRUE(waitUntil([&] { return bubbleShot(chat, shown) != first; }, 5000)) << "the next frame shows";
    EXPECT_TRUE(waitUntil([&] { return bubbleShot(chat, shown) == first; }, 5000)) << "and it loops";

    shoot(app->window(), "chat-sticker.png");

    // A name the stickers' folder does not list, a path among them: no
    // picture at all, only the chat's background where the bubble is.
    for (const QString& name : {QString("no-such-sticker.gif"), QString("../constant.db")}) {
        const QString id = postSticker(name);
        ASSERT_TRUE(quibtest::waitIdle());
        QColor background;
        const QImage shot = bubbleShot(chat, id, &background);
        ASSERT_FALSE(shot.isNull()) << name.toStdString();
        EXPECT_EQ(coloursOf(shot), QSet<QRgb>{background.rgb()}) << name.toStdString();
    }
    shoot(app->window(), "chat-sticker-unknown.png");
}

// The animation repaints the sticker's own row, by itself (nothing grabs
// the screen here), and no other row with it. Each paint is told by its
// cause: the stickers name the rows whose next frame is due; whatever other
// updates left pending (the chat's own refreshes) is painted just before,
// and what the frame asked for is painted by itself right after.
TEST_F(ChatControls, AnAnimatedStickerRepaintsOnlyItsOwnRow) {
    ASSERT_NO_FATAL_FAILURE(bobWrites());
    // A frame's paints, as regions of the viewport, one entry a frame.
    struct FramePaints : QObject {
        QWidget* viewport = nullptr;
        bool recording = false;
        bool inFrame = false;
        QList<QRegion> frames;
        bool eventFilter(QObject* o, QEvent* e) override {
            if (inFrame && o == viewport && e->type() == QEvent::Paint)
                frames.last() += static_cast<QPaintEvent*>(e)->region();
            return false;
        }
        // Paints now what updates asked for so far (the window's posted update request).
        void paintPending() const {
            if (viewport) QCoreApplication::sendPostedEvents(viewport->window(), QEvent::UpdateRequest);
        }
    } paints;
    // Connected before the chat's own handler opens with the chat: runs first at each frame.
    QObject::connect(&FMChatStickers::shared(), &FMChatStickers::rowsDue, &paints, [&paints] {
        if (paints.recording) paints.paintPending();
    });
    JXChatViewController* chat = openByClick(bob);
    ASSERT_TRUE(chat);
    // After the chat's handler: what the frame asked for, painted by itself.
    QObject::connect(&FMChatStickers::shared(), &FMChatStickers::rowsDue, &paints, [&paints] {
        if (!paints.recording) return;
        paints.frames << QRegion();
        paints.inFrame = true;
        paints.paintPending();
        paints.inFrame = false;
    });
    FMChatHistoryModel* rows = chat->viewModel()->history();
    Message::ChatMessage m = quibtest::chatRecord(bob, me, 5, "pulse.gif", QDateTime::currentMSecsSinceEpoch(), 1);
    im.postChatMessage(m);
    const QString id = QString::fromStdString(m.messagehead().messageid());
    ASSERT_TRUE(waitUntil([&] { return quibtest::rowOfId(*rows, id) >= 0; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return coloursOf(bubbleShot(chat, id)).size() > 2; }, 10000)) << "the picture shows";
    // Shown, the sticker is read: that change repaints its row once more.
    ASSERT_TRUE(waitUntil([&] {
        return rows->data(rows->index(quibtest::rowOfId(*rows, id)), FMChatHistoryModel::IsReadRole).toBool();
    }, 10000)) << "the shown sticker is read";

    QWidget* viewport = chat->tableView()->viewport();
    const QRect stickerRow = chat->tableView()->visualRect(rows->index(quibtest::rowOfId(*rows, id)));
    const QRect textRow = chat->tableView()->visualRect(rows->index(quibtest::rowOfId(*rows, "cc-1")));
    ASSERT_FALSE(stickerRow.intersects(textRow));
    paints.viewport = viewport;
    viewport->installEventFilter(&paints);
    paints.recording = true;
    ASSERT_TRUE(waitUntil([&] { return paints.frames.size() >= 3; }, 10000)) << "the next frames are due";
    paints.recording = false;
    viewport->removeEventFilter(&paints);
    for (const QRegion& painted : std::as_const(paints.frames)) {
        EXPECT_FALSE(painted.isEmpty()) << "the frame repaints its row";
        EXPECT_TRUE(stickerRow.contains(painted.boundingRect())) << "only the sticker's row";
        EXPECT_FALSE(painted.intersects(textRow));
    }
}
