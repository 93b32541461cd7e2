// The input area as a user sees it in a group chat: typed text, an emoji
// and a mention, then the mention list and the emoji picker open. Each
// state is checked for fit and, with QUIB_SCREENSHOT_DIR set, saved there.
#include "chatinput/ChatInputFixture.h"

#include "presentation/FMMentionList.h"
#include "ui/chat/input/FMEmojiPickerView.h"
#include "ui/chat/input/FMMentionListViewController.h"
#include "ui/kit/FMListView.h"
#include "ui/kit/FMTheme.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QKeyEvent>
#include <QLabel>

using namespace chatinput_test;

namespace {

// Types into an input laid out in a 700 by 520 window for a group of five, and after the main
// steps checks that the widgets lie inside the window and have the expected sizes. Typing goes to
// the text view even while the mention list is open. The steps build on each other: the first text
// stays to the end, and the dropped files and the second "@" are deleted again before the next
// state is opened. Without the environment variable no picture is saved and the checks run all the
// same.
void shoot(QWidget* window, const QString& name) {
    const QString dir = qEnvironmentVariable("QUIB_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    window->grab().save(QDir(dir).filePath(name + ".png"));
}

void spin() {
    // Several rounds, because handling an event such as a show or a resize can post further ones.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// Types any text, as an input method hands over characters.
void type(QWidget* w, const QString& text) {
    for (const QChar c : text) {
        // The key code is 0 and the character travels as the event's text, since Chinese
        // characters have no key of their own. One event carries one UTF-16 unit, which is a whole
        // character in the texts used here.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
    }
}

// The window must be an ancestor of the widget for the mapping to work. Only the bounds are
// compared: a hidden or covered widget can pass too.
bool inside(QWidget* w, QWidget* window) {
    return QRect(QPoint(0, 0), window->size()).contains(QRect(w->mapTo(window, QPoint(0, 0)), w->size()));
}

} // namespace

TEST_F(ChatInputTest, TheInputAndItsPickersFitTheChat) {
    const QString jid = newId();
    const QString roomId = "room" + newId().left(20);
    auto group = groupRow(jid, roomId,
                          {{me, "Me"}, {bob, QString::fromUtf8("张伟")}, {uniqueUserId(), "Alice Walker"},
                           {uniqueUserId(), "Bob"}, {uniqueUserId(), QString::fromUtf8("李四")}});
    // The chat's size, the message area above the input.
    QWidget window;
    window.resize(700, 520);
    window.setWindowTitle("quib");
    QPalette pal = window.palette();
    pal.setColor(QPalette::Window, FMTheme::color(FMTheme::Color::ScreenBackground));
    window.setPalette(pal);
    window.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* messages = new QLabel(FMKit::localized("消息"));
    messages->setAlignment(Qt::AlignCenter);
    layout->addWidget(messages, 1);
    auto* input = FMView::make<FMChatInputView>(session, group);
    // The label above has the only stretch and takes the other 370 pixels. The mention list's
    // check further down counts on this same 150.
    input->setFixedHeight(150);
    layout->addWidget(input);
    window.show();
    input->textView()->setFocus();
    spin();

    FMChatTextView* text = input->textView();
    type(text, QString::fromUtf8("今天下午三点开会 "));
    input->toggleEmojiPicker();
    input->emojiPicker()->select(1);
    QTest::keyClicks(text, " @");
    // "zh" begins the pinyin of 张伟 (Zhang Wei), the peer's nickname in this group.
    QTest::keyClicks(text, "zh");
    QTest::keyClick(text, Qt::Key_Down);
    // With the mention list open, Return picks a member and does not send, so the text is still
    // there for the checks below.
    QTest::keyClick(text, Qt::Key_Return);
    type(text, QString::fromUtf8("记得带资料"));
    spin();
    const auto items = text->inputInfos();
    ASSERT_EQ(items.size(), 1);
    // The text, emoji and mention make one item. The id must be the peer's, although another
    // member carries the nickname "Bob".
    EXPECT_EQ(items[0].mentionUserIds, bob);
    EXPECT_TRUE(inside(text, &window));
    EXPECT_GE(text->height(), 60);
    shoot(&window, "chat-input");

    // Files dropped after the text: a picture's thumbnail and a file's card.
    QTemporaryDir dir;
    QImage photo(640, 400, QImage::Format_RGB32);
    photo.fill(QColor(70, 130, 180));
    ASSERT_TRUE(photo.save(dir.filePath("photo.jpg")));
    QFile doc(dir.filePath("quarterly report.pdf"));
    ASSERT_TRUE(doc.open(QIODevice::WriteOnly));
    doc.write("%PDF-1.4");
    doc.close();
    ASSERT_TRUE(text->insertLocalFile(dir.filePath("photo.jpg")));
    ASSERT_TRUE(text->insertLocalFile(doc.fileName()));
    spin();
    // The text typed before, then the picture and the document as an item each.
    EXPECT_EQ(text->inputInfos().size(), 3);
    shoot(&window, "chat-input-files");
    // A file is a single character in the text, so one Backspace for each removes both.
    for (int i = 0; i < 2; ++i) QTest::keyClick(text, Qt::Key_Backspace);

    QTest::keyClicks(text, " @");
    spin();
    ASSERT_TRUE(input->mentionListVC() && input->mentionListVC()->isVisible());
    FMMentionListViewController* list = input->mentionListVC();
    EXPECT_TRUE(inside(list, &window));
    EXPECT_EQ(list->height(), 5 * 35) << "five rows show, the rest scrolls";
    EXPECT_EQ(list->width(), input->mentionList()->contentWidth());
    // The input's top is at 370, so the list may not reach below 520, the window's lower edge.
    EXPECT_LE(list->geometry().bottom(), input->mapTo(&window, QPoint(0, 0)).y() + 150);
    shoot(&window, "chat-input-mentions");
    // The first Backspace takes the "@", the second the space before it. The list is only hidden
    // by this, so its pointer can still be asked.
    QTest::keyClick(text, Qt::Key_Backspace);
    QTest::keyClick(text, Qt::Key_Backspace);
    EXPECT_FALSE(list->isVisible());

    input->toggleEmojiPicker();
    spin();
    FMEmojiPickerView* picker = input->emojiPicker();
    ASSERT_TRUE(picker->isVisible());
    EXPECT_TRUE(inside(picker, &window));
    EXPECT_EQ(picker->size(), QSize(300, 220));
    shoot(&window, "chat-input-emoji");
    picker->backBtnAction();
}
