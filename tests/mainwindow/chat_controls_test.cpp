// The chat window's controls in the main window, each reached as a user
// reaches it: the voice tool, the title bar's call buttons, the settings
// panel closing the chat, a page's "发消息", the conversation list's clicks,
// right clicks and keyboard, and the input's keys and menu.
#include "ChatControlsFixture.h"

#include "api/TestMessageActionService.h"
#include "files/FMVoiceRecorder.h"
#include "media/RecordingDesktop.h"
#include "foundation/versionManage.h"
#include "presentation/FMChatRows.h"
#include "presentation/FMChatSettingReactor.h"
#include "presentation/FMConversationRow.h"
#include "presentation/FMContactsList.h"
#include "storage/FMUserModel.h"
#include "ui/cards/FMFriendInfoViewController.h"
#include "ui/chat/FMChatButtonView.h"
#include "presentation/FMChatHistoryModel.h"
#include "presentation/FMChatViewModel.h"
#include "ui/chat/JXBaseChatCell.h"
#include "ui/chat/FMChatWindowActions.h"
#include "ui/chat/input/FMChatInputView.h"
#include "ui/chat/input/FMEmojiPickerView.h"
#include "ui/chat/input/FMMentionListViewController.h"
#include "ui/chat/input/FMChatTextView.h"
#include "ui/chatsettings/FMChatSettingViewController.h"
#include "ui/chatsettings/FMChatSettingsRows.h"
#include "ui/contacts/FMContactsPages.h"
#include "ui/kit/FMButton.h"
#include "ui/kit/FMNavigationBar.h"
#include "ui/media/JXVoiceRecordViewController.h"
#include "ui/pickers/FMFriendPickerViews.h"
#include "support/ManualClock.h"
#include "support/TempHome.h"
#include "support/HistoryRow.h"

#include <QDir>
#include <QMenu>
#include <QPushButton>

#include <cmath>

using namespace chatcontrols;

namespace {

// Delivers what the test pushes, as a microphone would.
struct TestMicrophone : FMVoiceSource {
    // The voice recorder owns the source that the factory makes, so a test has no pointer to it. A
    // static sink lets push() reach whichever instance started last, with nothing passed back to
    // the test.
    static inline std::function<void(const QByteArray&)> sink;
    bool start(std::function<void(const QByteArray&)> s) override {
        sink = std::move(s);
        return true;
    }
    // Once stopped, push() finds no sink and drops its samples, so a test has to push between the
    // click that starts a recording and the one that ends it.
    void stop() override { sink = nullptr; }
    // `seconds` of a 440 Hz tone, 8000 Hz mono 16-bit.
    static void push(double seconds) {
        QByteArray pcm;
        // Two bytes a sample: push(2.5) makes n = 20000 samples, 40000 bytes.
        const int n = int(seconds * 8000);
        pcm.resize(n * 2);
        auto* samples = reinterpret_cast<qint16*>(pcm.data());
        // i / 8000.0 is the sample's time in seconds. The peak of 8000 stays well inside qint16,
        // whose limit is 32767.
        for (int i = 0; i < n; ++i) samples[i] = qint16(8000 * std::sin(2 * M_PI * 440 * i / 8000.0));
        // The whole tone goes over in one call and not in real time, so a recording of 2.5 seconds
        // does not cost the test 2.5 seconds.
        if (sink) sink(pcm);
    }
};

// Puts the voice source back whatever the test did.
struct SourceGuard {
    // A failed ASSERT returns from the test at once, so a reset written at the test's end could be
    // skipped; a destructor still runs. The factory is set through a static call and would
    // otherwise stay for later tests, handing them this test's microphone.
    ~SourceGuard() { FMVoiceRecorder::setSourceFactory(nullptr); }
};

// Puts the meeting server back.
struct MeetingServerGuard {
    // Read while the guard is constructed, so the guard must be declared before the test first
    // calls setJitsiServer, or it would put the test's own address back.
    QString before = versionManage::sharedInstance()->jitsiServer();
    ~MeetingServerGuard() { versionManage::sharedInstance()->setJitsiServer(before); }
};

// The messages of one type that this client has stored for a conversation. It reads the store
// afresh on each call, which lets waitUntil poll it. With no match the list is empty, so callers
// check its size before they call first().
QList<std::shared_ptr<JXMessageObject>> storedOfType(const QString& conversation, int type) {
    QList<std::shared_ptr<JXMessageObject>> out;
    for (const auto& m : JXMessageObject().fetchAllMessageListWithUser(conversation))
        if (m->typeValue() == type) out << m;
    return out;
}

} // namespace

// Records through the overlay with the made-up microphone, follows the message from the local
// store to its sending, then takes the microphone away and tries again in the same chat.
TEST_F(ChatControls, TheVoiceToolRecordsAVoiceMessageAndWithoutAMicrophoneSaysSo) {
    SourceGuard guard;
    // Makes a new source whenever it is asked. The test replaces this factory further down with
    // the chat still open and expects the next click on the voice tool to heed the change.
    FMVoiceRecorder::setSourceFactory([] { return std::make_unique<TestMicrophone>(); });
    ASSERT_NO_FATAL_FAILURE(bobWrites());
    JXChatViewController* chat = openByClick(bob);
    ASSERT_TRUE(chat);
    FMButton* voice = chat->windowActions()->buttonView()->voiceButton();
    ASSERT_TRUE(voice->isVisible()) << "the toolbar shows the voice tool";
    // Pictures are saved when this variable names a folder. Without it shoot() returns at once and
    // the checks are the same.
    const QString shots = qEnvironmentVariable("QUIB_SCREENSHOT_DIR");
    const auto shoot = [&](const char* name) {
        if (shots.isEmpty()) return;
        QDir().mkpath(shots);
        // Delivers pending layout and paint events first, so that the grab shows the state the
        // test has just reached.
        QCoreApplication::processEvents();
        EXPECT_TRUE(app->window()->grab().save(QDir(shots).filePath(QString::fromLatin1(name))));
    };
    shoot("chat-window.png"); // the title bar's call buttons and the voice tool

    QTest::mouseClick(voice, Qt::LeftButton);
    JXVoiceRecordViewController* overlay = chat->voiceRecordVC();
    ASSERT_TRUE(overlay);
    ASSERT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->window(), app->window()) << "over the main window";
    // One button both starts and ends the recording. Its text tells the two states apart, which is
    // why the text is checked between the two clicks.
    QTest::mouseClick(overlay->recordBtn(), Qt::LeftButton);
    EXPECT_EQ(overlay->recordBtn()->text(), L("停止录制"));
    TestMicrophone::push(2.5);
    shoot("voice-recording.png");
    QTest::mouseClick(overlay->recordBtn(), Qt::LeftButton);
    // The message is stored some time after the click, so the store is polled. Exactly one is
    // expected: a click handled twice would leave two.
    ASSERT_TRUE(waitUntil([&] { return storedOfType(bob, 3).size() == 1; }));
    const auto stored = storedOfType(bob, 3).first();
    // The length is kept in whole seconds with the fraction dropped: 2.5 seconds pushed are stored
    // as 2, where rounding up would give 3.
    EXPECT_EQ(stored->timeLen.toInt(), 2);
    EXPECT_TRUE(stored->getIsMySend());
    EXPECT_TRUE(waitUntil([&] { return sentByMe(3).size() == 1; }, 15000)) << "sent once uploaded";
    QTest::mouseClick(overlay->closeBtn(), Qt::LeftButton);
    QCoreApplication::processEvents();
    // Counts the visible overlays by searching the window instead of asking the pointer taken
    // earlier. This does not depend on the closed overlay still existing, and it would also notice
    // a second one.
    const auto overlays = [&] {
        int shown = 0;
        for (auto* o : app->window()->findChildren<JXVoiceRecordViewController*>()) shown += o->isVisible();
        return shown;
    };
    EXPECT_EQ(overlays(), 0);

    // No microphone: said, and no overlay opens.
    FMVoiceRecorder::setSourceFactory([] { return std::unique_ptr<FMVoiceSource>(); });
    // The factory now returns an empty pointer, which is how a desktop without a microphone looks
    // to the recorder.
    QTest::mouseClick(voice, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(overlays(), 0);
    EXPECT_TRUE(waitUntil([&] { return notices().contains(L("未找到麦克风，无法录制语音消息")); }))
        << notices().join("; ").toStdString();
    // Still the one message from the first half: the refused attempt stored nothing.
    EXPECT_EQ(storedOfType(bob, 3).size(), 1);
}

// What the user sends names its file on the wire by its name alone, never
// by where it lies on this desktop: a recorded voice (in the cache), and a
// file, a picture and a video picked from a folder of the user's. The
// stored messages keep their paths: the files still open and play here.
TEST_F(ChatControls, SentFilesCarryTheirNamesOnTheWireNeverThisDesktopsPaths) {
    SourceGuard guard;
    FMVoiceRecorder::setSourceFactory([] { return std::make_unique<TestMicrophone>(); });
    media_test::RecordingDesktop picker;
    // Declared after the picker, so it is destroyed before it, and the wiring never refers to a
    // picker that is gone.
    FMScopedWiring<FMDesktop> pickerWired(&picker);
    ASSERT_NO_FATAL_FAILURE(bobWrites());
    JXChatViewController* chat = openByClick(bob);
    ASSERT_TRUE(chat);

    QTest::mouseClick(chat->windowActions()->buttonView()->voiceButton(), Qt::LeftButton);
    JXVoiceRecordViewController* overlay = chat->voiceRecordVC();
    ASSERT_TRUE(overlay && overlay->isVisible());
    QTest::mouseClick(overlay->recordBtn(), Qt::LeftButton);
    // The samples have to come between the two clicks on the record button, while the source is
    // started and has a sink.
    TestMicrophone::push(1.5);
    QTest::mouseClick(overlay->recordBtn(), Qt::LeftButton);
    // The overlay lies over the main window, so it is closed before the file tool beneath it is
    // clicked.
    QTest::mouseClick(overlay->closeBtn(), Qt::LeftButton);

    // Picked from a folder of the user's, each sent by the file tool.
    const QDir folder(QDir(quibtest::tempHome().root).filePath("Documents/for bob"));
    // The path "." makes the folder itself, along with the parents it lacks.
    ASSERT_TRUE(folder.mkpath("."));
    // Sends one file through the file tool. The path must be set before the click, since the click
    // is what asks the desktop for a choice.
    const auto pick = [&](const QString& path) {
        picker.picked = path;
        QTest::mouseClick(chat->windowActions()->buttonView()->fileButton(), Qt::LeftButton);
    };
    // The folder's name and the first file's name contain spaces, so a name that was cut or
    // encoded on its way would differ from the one on disk.
    QFile minutes(folder.filePath("minutes of 3 May.pdf")), clip(folder.filePath("clip.mp4"));
    ASSERT_TRUE(minutes.open(QIODevice::WriteOnly) && minutes.write("%PDF-1.4 minutes") > 0);
    ASSERT_TRUE(clip.open(QIODevice::WriteOnly) && clip.write(QByteArray(4096, 'v')) > 0);
    // Closing writes out what QFile still buffers. Picked while open, the files could be read
    // short or empty.
    minutes.close();
    clip.close();
    // Unlike the clip, which is 4096 equal bytes under a video's file name, this is a real image
    // that can be decoded.
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    ASSERT_TRUE(picture.save(folder.filePath("holiday.png")));
    for (const QFile* f : {&minutes, &clip}) pick(f->fileName());
    pick(folder.filePath("holiday.png"));

    // One voice message and three picked files, each under a type of its own. Exactly one message
    // a type is required, so first() below can mean no other.
    for (const int type : {3, 9, 2, 6}) {
        SCOPED_TRACE(type);
        ASSERT_TRUE(waitUntil([&] { return sentByMe(type).size() == 1; }, 15000)) << "sent once uploaded";
        const auto stored = storedOfType(bob, type);
        ASSERT_EQ(stored.size(), 1);
        const QString path = stored.first()->fileName();
        // The stored path must be absolute and lead to a real file. Without this check, a store
        // that kept the bare name would make the comparison below pass while the file could no
        // longer be opened.
        EXPECT_TRUE(QFileInfo(path).isAbsolute() && QFileInfo(path).isFile()) << path.toStdString();
        // The expected name is taken from the stored path and not written out here, because the
        // recorded voice's file is named by the application.
        EXPECT_EQ(QString::fromStdString(sentByMe(type).first().filename()), QFileInfo(path).fileName());
    }
}

// The emoji picker is a pop-over: it opens above the toolbar (its button and
// the file button stay in view) and closes on Escape, on a click on the
// messages or in the input, and on its own button, without picking anything.
TEST_F(ChatControls, TheEmojiPickerClosesOnEscapeAndOnAClickOutsideIt) {
    ASSERT_NO_FATAL_FAILURE(bobWrites());
    JXChatViewController* chat = openByClick(bob);
    ASSERT_TRUE(chat);
    FMChatButtonView* tools = chat->windowActions()->buttonView();
    // findChild gives null when there is no such child, so both pointers are asserted before
    // anything is read through them.
    FMChatInputView* input = chat->inputArea()->findChild<FMChatInputView*>();
    ASSERT_TRUE(tools && input);
    FMButton* face = tools->faceButton();
    FMChatTextView* text = input->textView();
    QWidget* messages = chat->tableView()->viewport();
    ASSERT_TRUE(face->isVisible() && tools->fileButton()->isVisible());
    // The picker and the tools have different parents. Mapped to the main window's coordinates,
    // their rectangles can be compared.
    const auto inWindow = [&](QWidget* w) { return QRect(w->mapTo(app->window(), QPoint()), w->size()); };

    struct Case {
        const char* name;
        std::function<void()> act;
    };
    // The last case is the delicate one: the button lies outside the picker too. If the click
    // first closed the picker as an outside click and the button then toggled it, the picker would
    // be open again, and the check below would fail.
    const Case cases[] = {
        {"Escape in the input", [&] { QTest::keyClick(text, Qt::Key_Escape); }},
        // Right of the picker, which covers the messages' bottom left.
        {"a click on the messages",
         [&] { QTest::mouseClick(messages, Qt::LeftButton, {}, QPoint(messages->width() - 20, 20)); }},
        {"a click in the input", [&] { QTest::mouseClick(text->viewport(), Qt::LeftButton, {}, QPoint(10, 10)); }},
        {"a click on its button", [&] { QTest::mouseClick(face, Qt::LeftButton); }},
    };
    // Each pass opens the picker anew and relies on the pass before having closed it. Were it
    // still open, the click on the button would close it instead.
    for (const Case& c : cases) {
        QTest::mouseClick(face, Qt::LeftButton);
        FMEmojiPickerView* picker = input->emojiPicker();
        ASSERT_TRUE(picker->isVisible()) << c.name;
        for (QWidget* tool : {static_cast<QWidget*>(face), static_cast<QWidget*>(tools->fileButton())})
            EXPECT_FALSE(inWindow(picker).intersects(inWindow(tool))) << c.name << ": the tools stay in view";
        // Puts the focus back in the input, so that the cases start alike whatever the one before
        // did to it.
        text->setFocus();
        c.act();
        QCoreApplication::processEvents();
        EXPECT_FALSE(picker->isVisible()) << c.name;
        EXPECT_TRUE(input->textView()->inputInfos().isEmpty()) << c.name << ": nothing picked";
    }
}

// Clicks the audio button twice in the same chat, first with an http server and then with an https
// one, so the server's address must be read at the click and not when the chat opens.
TEST_F(ChatControls, TheTitleBarCallButtonsStartAMeetingAndAPlainHttpServerIsRefusedFirst) {
    MeetingServerGuard guard;
    versionManage::sharedInstance()->setIsOpenCluster(QVariant());
    ASSERT_NO_FATAL_FAILURE(bobWrites());
    JXChatViewController* chat = openByClick(bob);
    ASSERT_TRUE(chat);
    FMButton* audio = chat->windowActions()->audioCallButton();
    FMButton* video = chat->windowActions()->videoCallButton();
    ASSERT_TRUE(audio && video);
    EXPECT_TRUE(audio->isVisible() && video->isVisible()) << "shown in the title bar";
    EXPECT_TRUE(chat->navigationBar()->isAncestorOf(audio));
    // A picker can stay in the window's object tree after it closes, so only those whose overlay
    // is visible count as open. The list is built anew on each call and can be polled.
    auto pickers = [&] {
        QList<JXSelectUserViewController*> open;
        for (auto* p : app->window()->findChildren<JXSelectUserViewController*>())
            if (p->overlay() && p->overlay()->isVisible()) open << p;
        return open;
    };

    // A meeting server that is not https: said before anyone is invited.
    versionManage::sharedInstance()->setJitsiServer("http://meet.test/");
    QTest::mouseClick(audio, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_TRUE(pickers().isEmpty()) << "no picker";
    EXPECT_TRUE(waitUntil([&] { return notices().contains(L("会议服务器不是 https 地址，无法发起会议")); }))
        << notices().join("; ").toStdString();
    // An absence proves something only after pending work has had time to finish. Checked straight
    // after the click, the two lines below could pass merely because an invitation was still on
    // its way.
    ASSERT_TRUE(quibtest::waitSettled());
    EXPECT_TRUE(sentByMe(120).isEmpty());
    EXPECT_TRUE(desktop.opened.isEmpty());

    // An https server: Bob is ticked, OK invites him and opens the room.
    versionManage::sharedInstance()->setJitsiServer("https://meet.test/");
    QTest::mouseClick(audio, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !pickers().isEmpty(); }));
    JXSelectUserViewController* picker = pickers().last();
    FMListView* rows = picker->tableView();
    // Bob is looked up by his user id, so the test does not depend on the picker's order. The row
    // stays -1 if he is not listed, and the assertion after the loop stops the test before it
    // clicks.
    int bobRow = -1;
    for (int r = 0; r < picker->model()->rowCount(); ++r)
        if (picker->model()->valueAt(r).userId == bob) bobRow = r;
    ASSERT_GE(bobRow, 0);
    // Lets the new list lay itself out, since visualRect is asked next for the place to click.
    QCoreApplication::processEvents();
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualRect(picker->model()->index(bobRow)).center());
    // The button is found by its label, whose two characters have a space between them. Hidden
    // buttons with the same label are passed over.
    QAbstractButton* ok = nullptr;
    for (auto* b : picker->overlay()->findChildren<QAbstractButton*>())
        if (b->text() == L("确 定") && b->isVisible()) ok = b;
    ASSERT_TRUE(ok);
    QTest::mouseClick(ok, Qt::LeftButton);
    // The invitation and the opening of the room are waited for separately, so a failure tells
    // which of the two did not happen.
    ASSERT_TRUE(waitUntil([&] { return sentByMe(120).size() == 1; }, 10000));
    EXPECT_EQ(QString::fromStdString(sentByMe(120).first().touserid()), bob);
    ASSERT_TRUE(waitUntil([&] { return !desktop.opened.isEmpty(); }));
    const QString room = desktop.opened.last().toString();
    // Only the beginning is fixed: the configured server followed by "audio", the kind of call
    // that was clicked. The rest of the room's name is left open.
    EXPECT_TRUE(room.startsWith("https://meet.test/audio")) << room.toStdString();
}

TEST_F(ChatControls, BlacklistingFromTheSettingsPanelClosesTheChat) {
    ASSERT_NO_FATAL_FAILURE(bobWrites());
    JXChatViewController* chat = openByClick(bob);
    ASSERT_TRUE(chat);
    FMNavigationButton* settings = chat->navigationBar()->rightButton();
    ASSERT_TRUE(settings->isVisible());
    QTest::mouseClick(settings, Qt::LeftButton);
    FMChatSettingViewController* panel = nullptr;
    // The panel is looked up again on each poll. The conditions run from left to right, so nothing
    // is read through the panel or its reactor before that pointer is known to be there.
    ASSERT_TRUE(waitUntil([&] {
        panel = FMChatSettingViewController::panelOf(chat->baseView());
        return panel && panel->isOpen() && panel->reactor() && !panel->reactor()->isLoading() &&
               panel->gridModel()->rowCount() > 0;
    }, 10000));
    int row = -1;
    ASSERT_TRUE(waitUntil([&] {
        // The rows are searched by what they do, not by position, and are fetched anew on each
        // poll, so a grid that changes while it loads does not leave an outdated row number.
        const auto& cells = panel->gridModel()->rows();
        for (int i = 0; i < cells.size(); ++i)
            if (cells[i].eventType == EventBlacklist) row = i;
        return row >= 0 && panel->grid()->isVisible();
    }));
    // The click goes to a point worked out from the row's rectangle. While the panel still slides,
    // that point could lie elsewhere by the time the click arrives.
    ASSERT_TRUE(waitUntil([&] { return !panel->isSliding(); })) << "slid in";
    const QRect r = panel->itemRect(row);
    const auto cell = panel->gridModel()->valueAt(row);
    // A button cell is clicked on the button drawn inside it, other cells in their middle: the
    // button need not cover the middle of its row.
    const QPoint at = cell.cellType == CellButton ? FMChatSettingsRows::buttonRect(r).center() : r.center();
    QTest::mouseClick(panel->grid()->viewport(), Qt::LeftButton, {}, at);
    EXPECT_FALSE(answerAlert(L("确定")).isEmpty()) << "asked first";

    // The server's relation from Alice to Bob is checked first, with a null test because there may
    // be none. It shows that the request arrived, which the closed chat alone would not prove.
    ASSERT_TRUE(waitUntil([&] { return friends->relation(me, bob) && friends->relation(me, bob)->blacklist; }, 10000));
    EXPECT_TRUE(waitUntil([&] { return shownChat() == nullptr; }, 10000)) << "the chat closed";
    EXPECT_TRUE(main()->openConversationId().isEmpty());
    EXPECT_EQ(list()->listView()->selectedRow(), -1) << "no row stays selected over the empty pane";
}

TEST_F(ChatControls, APagesSendMessageOnAHiddenConversationOpensNothing) {
    ASSERT_NO_FATAL_FAILURE(bobWrites());
    QTest::mouseClick(main()->tabButton(JXMainViewController::ContactsTab), Qt::LeftButton);
    FMFriendListViewController* contacts = nullptr;
    // The contacts screen may not be there right after the click. Until it is, the cast gives null
    // and the wait goes on, also if the tab area still holds a screen of another kind.
    ASSERT_TRUE(waitUntil(
        [&] { return (contacts = qobject_cast<FMFriendListViewController*>(main()->otherTabScreen())) != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return contacts->model() && contacts->model()->isListedFriend(bob); }, 10000));
    int row = -1;
    for (int r = 0; r < contacts->model()->rowCount(); ++r)
        if (contacts->model()->valueAt(r).userId == bob) row = r;
    ASSERT_GE(row, 0);
    FMListView* view = contacts->listView();
    // Brings the row into view before its rectangle is taken. The centre of a row that is scrolled
    // away lies outside the viewport, and the click would miss it.
    view->scrollTo(contacts->model()->index(row));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(contacts->model()->index(row)).center());
    FMFriendInfoViewController* page = nullptr;
    // The page counts as ready when it is the first on the details stack and its button is
    // visible. An empty stack is tested before first() is called on it.
    ASSERT_TRUE(waitUntil([&] {
        const auto stack = main()->detailsNavigationController()->childViewControllers();
        page = stack.isEmpty() ? nullptr : qobject_cast<FMFriendInfoViewController*>(stack.first());
        return page && page->mainView()->chatButton->isVisible();
    }, 10000));

    // Hidden (the hidden-chat password not given): "发消息" opens nothing.
    auto stored = FMUserModel::FDB_read<FMUserModel>(bob);
    ASSERT_TRUE(stored);
    stored->setHideChatSwitch(true);
    // Written straight to the user table while the page is already open. The test therefore
    // expects the button to go by the stored record at the time of the click, not by what the page
    // read earlier.
    ASSERT_TRUE(stored->FDB_write());
    QTest::mouseClick(page->mainView()->chatButton, Qt::LeftButton);
    // Gives a chat opened by mistake the time to appear before the checks that none did.
    ASSERT_TRUE(quibtest::waitSettled());
    EXPECT_EQ(main()->showType(), quint64(JXMainViewController::ContactsTab)) << "still on Contacts";
    EXPECT_EQ(shownChat(), nullptr);
    EXPECT_TRUE(main()->openConversationId().isEmpty());

    // Not hidden: the same click opens the chat on the Messages tab.
    stored->setHideChatSwitch(false);
    ASSERT_TRUE(stored->FDB_write());
    // This half also backs the one above: as the same button does open the chat, its silence
    // before came from the switch and not from a click that missed.
    QTest::mouseClick(page->mainView()->chatButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return shownChat() && shownChat()->conversationId() == bob; }, 10000));
    EXPECT_EQ(main()->showType(), quint64(JXMainViewController::MessagesTab));
}

TEST_F(ChatControls, OnlyTheUsersClickOpensARowARightClickShowsItsMenuAndTheKeyboardGoesToTheInput) {
    ASSERT_NO_FATAL_FAILURE(bobWrites());
    sendText(carol, me, "from carol", "cc-2");
    ASSERT_TRUE(waitUntil([&] { return rowOf(carol) >= 0; }, 10000));

    // A right click on Carol's row: her menu, nothing opened, nothing read.
    const auto unread = [&](const QString& id) {
        // The row is looked up on each call because new messages reorder the list. The
        // conversation must already be listed, which the wait above ensures for Carol.
        return list()->model()->data(list()->model()->index(rowOf(id)), FMConversationListModel::UnreadCountRole).toInt();
    };
    ASSERT_TRUE(waitUntil([&] { return unread(carol) == 1; }));
    QTest::mouseClick(list()->listView()->viewport(), Qt::RightButton, {}, rowRect(carol).center());
    // QTest's click delivers the mouse press and release only. The context menu event that the
    // window system would add after a right click has to be sent by hand.
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, rowRect(carol).center());
    QApplication::sendEvent(list()->listView()->viewport(), &menuEvent);
    QMenu* menu = list()->contextMenu();
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->isVisible());
    QStringList titles;
    for (QAction* a : menu->actions()) titles << a->text();
    EXPECT_TRUE(titles.contains(L("标为已读"))) << titles.join(",").toStdString();
    menu->close();
    ASSERT_TRUE(quibtest::waitIdle());
    EXPECT_EQ(shownChat(), nullptr) << "a right click opens nothing";
    EXPECT_EQ(list()->listView()->selectedRow(), -1);
    // Still 1: neither the click nor the menu marked Carol's message as read.
    EXPECT_EQ(unread(carol), 1);

    // A click opens Bob's chat with the keyboard in its input.
    JXChatViewController* chat = openByClick(bob);
    ASSERT_TRUE(chat);
    auto* input = chat->inputArea()->findChild<FMChatInputView*>();
    ASSERT_TRUE(input);
    // Asks the window for its focus widget rather than the application, as the application has
    // none while no window is active, which can happen on a test machine.
    EXPECT_TRUE(waitUntil([&] { return app->window()->focusWidget() == input->textView(); }))
        << "the input has the keyboard";

    // A message from Carol moves the rows: the open chat and its selection stay.
    sendText(carol, me, "again", "cc-3");
    // The count reaching 2 shows that the message has arrived and the list has taken it, so the
    // checks below look at the state after the change.
    ASSERT_TRUE(waitUntil([&] { return unread(carol) == 2; }, 10000));
    ASSERT_TRUE(quibtest::waitIdle());
    EXPECT_EQ(shownChat(), chat);
    // Compared with the row Bob has now, not with the one clicked: the selection must follow the
    // conversation and not the row number.
    EXPECT_EQ(list()->listView()->selectedRow(), rowOf(bob));

    // Another tab empties the pane and the selection; back on Messages a
    // click on Bob's row opens him again, and nothing opened by itself.
    QTest::mouseClick(main()->tabButton(JXMainViewController::ContactsTab), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return shownChat() == nullptr; }));
    sendText(carol, me, "third", "cc-4");
    ASSERT_TRUE(waitUntil([&] { return unread(carol) == 3; }, 10000));
    EXPECT_EQ(shownChat(), nullptr) << "nothing opens while Contacts shows";
    QTest::mouseClick(main()->tabButton(JXMainViewController::MessagesTab), Qt::LeftButton);
    ASSERT_TRUE(quibtest::waitIdle());
    EXPECT_EQ(list()->listView()->selectedRow(), -1);
    EXPECT_EQ(shownChat(), nullptr);
    ASSERT_TRUE(openByClick(bob));
    // Carol's three messages, cc-2, cc-3 and cc-4, are all still unread after the tab changes and
    // two openings of Bob's chat.
    EXPECT_EQ(unread(carol), 3) << "Carol's conversation was never opened";
}

TEST_F(ChatControls, ShiftReturnBreaksTheLineReturnSendsAndTheInputsMenuSpeaksItsLanguage) {
    versionManage::sharedInstance()->setIsOpenSecureChat(false);
    ASSERT_NO_FATAL_FAILURE(bobWrites());
    JXChatViewController* chat = openByClick(bob);
    ASSERT_TRUE(chat);
    FMChatTextView* text = chat->inputArea()->findChild<FMChatInputView*>()->textView();
    QTest::mouseClick(text->viewport(), Qt::LeftButton);
    QTest::keyClicks(text, "one");
    QTest::keyClick(text, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(text, "two");
    // Return with Control breaks the line just as it does with Shift; plain Return is what sends.
    QTest::keyClick(text, Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClicks(text, "three");
    EXPECT_EQ(text->plainText(), "one\ntwo\nthree");
    EXPECT_TRUE(sentByMe(1).isEmpty()) << "nothing sent yet";
    QTest::keyClick(text, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return sentByMe(1).size() == 1; }, 10000));
    // All three lines in one message show that neither of the earlier Returns sent a part of the
    // text.
    EXPECT_EQ(QString::fromStdString(sentByMe(1).first().content()), "one\ntwo\nthree") << "one message";
    EXPECT_TRUE(text->plainText().isEmpty());

    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(5, 5), text->viewport()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(text->viewport(), &menuEvent);
    QMenu* menu = text->editMenu();
    EXPECT_TRUE(menu->isVisible());
    QStringList titles;
    for (QAction* a : menu->actions()) titles << a->text();
    // The whole list is compared, order included, so an extra entry, such as one from Qt's
    // standard edit menu, would fail as surely as a wrong word.
    EXPECT_EQ(titles, QStringList({L("剪切"), L("复制"), L("粘贴")}));
    menu->close();
}

TEST_F(ChatControls, AFriendsTextOpenedInTheChatIsReportedReadToItsSender) {
    ASSERT_NO_FATAL_FAILURE(bobWrites("cc-read"));
    // A receipt carries the id of the message it reports as its content, so receipts for other
    // messages do not count. Each match adds 1.
    const auto receipts = [&] {
        int n = 0;
        for (const auto& m : sentByMe(26)) n += QString::fromStdString(m.content()) == "cc-read";
        return n;
    };
    // Waits for things to settle first, so that a receipt sent merely because the message arrived
    // would be seen here.
    ASSERT_TRUE(quibtest::waitSettled());
    EXPECT_EQ(receipts(), 0) << "not before it is shown";
    ASSERT_TRUE(openByClick(bob));
    EXPECT_TRUE(waitUntil([&] { return receipts() == 1; }, 10000)) << "the friend list's read-receipt switch is on";
}

TEST_F(ChatControls, WhatIsTypedAndNotSentWaitsInTheInputAcrossASignOut) {
    ASSERT_NO_FATAL_FAILURE(bobWrites());
    JXChatViewController* chat = openByClick(bob);
    ASSERT_TRUE(chat);
    FMChatTextView* text = chat->inputArea()->findChild<FMChatInputView*>()->textView();
    QTest::mouseClick(text->viewport(), Qt::LeftButton);
    QTest::keyClicks(text, "half a thought");

    // Signed out (as an expired sign-in does), then in again.
    const auto* account = logins->account(me);
    ASSERT_TRUE(account);
    // The order matters: the old session ends and its pending events run, the account signs in
    // again, and only then does a new session start and the main screen come up. The fixture's
    // session pointer is renewed along the way, since the wait below reads it.
    app->logout();
    QCoreApplication::processEvents();
    ASSERT_EQ(quibtest::passwordLogin(*account), "success");
    session = app->startSession(me);
    app->pushMainViewController();
    ASSERT_TRUE(waitUntil([&] { return main() && list() && list()->model(); }, 10000));
    ASSERT_TRUE(waitUntil([&] { return session->im()->isLogined() == 1; }, 15000));
    // The pointers from before the sign-out belong to the old screen, so the chat and its text
    // view are fetched again.
    chat = openByClick(bob);
    ASSERT_TRUE(chat);
    text = chat->inputArea()->findChild<FMChatInputView*>()->textView();
    EXPECT_EQ(text->plainText(), "half a thought");
    // The caret waits after the text: what is typed next follows it.
    QTest::keyClicks(text, ", finished");
    EXPECT_EQ(text->plainText(), "half a thought, finished");

    // Sent, the draft is gone.
    QTest::keyClick(text, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return text->plainText().isEmpty(); }));
    // The id is copied out now because the chat leaves the screen with the change of tab, and it
    // is needed afterwards to open the same conversation.
    const QString chatOf = chat->conversationId();
    QTest::mouseClick(main()->tabButton(JXMainViewController::ContactsTab), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return shownChat() == nullptr; }));
    QTest::mouseClick(main()->tabButton(JXMainViewController::MessagesTab), Qt::LeftButton);
    chat = openByClick(chatOf);
    ASSERT_TRUE(chat);
    // An empty input after sending is not enough. Leaving and reopening the chat shows that no
    // stored draft comes back.
    EXPECT_TRUE(chat->inputArea()->findChild<FMChatInputView*>()->textView()->plainText().isEmpty());
}

namespace {

// A right click on the message's bubble, then a click on the menu's item
// of `action`.
void chooseFromBubbleMenu(JXChatViewController* chat, const QString& messageId, int action) {
    // The assertions here end this function and not the test that calls it, so callers wrap the
    // call in ASSERT_NO_FATAL_FAILURE.
    FMChatHistoryModel* model = chat->viewModel()->history();
    const int row = quibtest::rowOfId(*model, messageId);
    ASSERT_GE(row, 0) << "the row is shown";
    FMListView* table = chat->tableView();
    const QModelIndex index = model->index(row);
    table->scrollTo(index);
    QCoreApplication::processEvents();
    // Rows are painted by a delegate and have no widget for the bubble. The cell kind is asked for
    // its layout with the row's own rectangle, which gives the bubble's place in the viewport.
    const auto* kind = dynamic_cast<const JXBaseChatCell*>(table->rowDelegate()->kindAt(index));
    ASSERT_TRUE(kind);
    const QRect bubble =
        kind->layout(JXBaseChatCell::valueOf(index), kind->contentRectOf(table->visualRect(index), index)).bubble;
    QTest::mousePress(table->viewport(), Qt::RightButton, {}, bubble.center());
    QMenu* menu = nullptr;
    // A menu is a window of its own, so it is searched for among the top-level widgets and not
    // under the chat.
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible()) menu = m;
        return menu != nullptr;
    }));
    QAction* item = nullptr;
    // The entry is found by the title that FMChatRows gives for the action, which keeps the menu's
    // wording out of the test.
    for (QAction* a : menu->actions())
        if (a->text() == FMChatRows::menuTitle(action)) item = a;
    ASSERT_TRUE(item) << FMChatRows::menuTitle(action).toStdString();
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    QCoreApplication::processEvents();
}

} // namespace

// Deleting one's own last message for oneself: the conversation's row shows
// the message before it; with none left it stays listed without words.
TEST_F(ChatControls, AfterDeletingTheLastMessageTheRowShowsTheOneBefore) {
    quibtest::TestMessageActionService actions(api, im, rooms.get());
    ASSERT_NO_FATAL_FAILURE(bobWrites("cc-del-1"));
    JXChatViewController* chat = openByClick(bob);
    ASSERT_TRUE(chat);
    FMChatTextView* text = chat->inputArea()->findChild<FMChatInputView*>()->textView();
    QTest::mouseClick(text->viewport(), Qt::LeftButton);
    QTest::keyClicks(text, "see you at ten");
    QTest::keyClick(text, Qt::Key_Return);
    // A missing row yields a visible marker instead of an empty text. Otherwise the last check,
    // that the preview is empty, would also pass if the conversation had vanished from the list.
    const auto preview = [&] {
        const int row = rowOf(bob);
        if (row < 0) return QStringLiteral("<no row>");
        return list()->model()->index(row).data(FMRowModel::RowValueRole).value<FMConversationRowValue>().previewText;
    };
    ASSERT_TRUE(waitUntil([&] { return preview() == "see you at ten"; }, 10000)) << preview().toStdString();
    FMChatHistoryModel* h = chat->viewModel()->history();
    QString mine;
    // The application chose the id of the typed message, so it is found by its text and by being
    // Alice's own. The id is needed to pick the bubble below.
    ASSERT_TRUE(waitUntil([&] {
        for (int r = 0; r < h->rowCount(); ++r)
            if (const auto m = h->messageAt(r); m && m->content == "see you at ten" && m->isSend.toInt() == 1)
                mine = m->messageId;
        return !mine.isEmpty();
    }, 10000)) << "acknowledged";

    ASSERT_NO_FATAL_FAILURE(chooseFromBubbleMenu(chat, mine, 6));
    ASSERT_TRUE(waitUntil([&] { return quibtest::rowOfId(*h, mine) < 0; }, 10000)) << "deleted";
    EXPECT_TRUE(waitUntil([&] { return preview() == "hello"; }, 10000)) << preview().toStdString();

    ASSERT_NO_FATAL_FAILURE(chooseFromBubbleMenu(chat, "cc-del-1", 6));
    ASSERT_TRUE(waitUntil([&] { return quibtest::rowOfId(*h, "cc-del-1") < 0; }, 10000)) << "deleted";
    // Both messages are gone and the preview is blank. The marker for a missing row is not blank,
    // so this also proves that the conversation is still listed.
    EXPECT_TRUE(waitUntil([&] { return preview().trimmed().isEmpty(); }, 10000)) << preview().toStdString();
}

// Bob's burn-after-reading text: its conversation row shows the burn
// placeholder; the user opens the chat, clicks the bubble to read it, and
// when its countdown has burnt it the row no longer shows the placeholder.
TEST_F(ChatControls, ABurntTextsConversationRowLosesItsPreview) {
    // The fixture's clock from here: its waits for the list move it a frame at a time.
    clock = std::make_shared<quibtest::ManualClock>(double(QDateTime::currentSecsSinceEpoch()),
                                                    quibtest::ManualClock::Loop::Process);
    // Installed before the message is posted, so that the list, the chat and the countdown run on
    // the manual clock from the start. The guard limits this to the test.
    JXTimerSource::Installed clockGuard(clock);
    Message::ChatMessage m = mainwindowtest::textMessage(bob, me, "read me once", "cc-burn");
    m.set_isreaddel(true);
    // Posted directly because sendText has no way to set the burn flag on the message.
    im.postChatMessage(m);
    ASSERT_TRUE(waitListed(bob));
    const auto preview = [&] {
        return list()->model()->index(rowOf(bob)).data(FMConversationListModel::LastMessageRole).toString();
    };
    // Kept as it is, since the test compares against this placeholder later and need not know its
    // wording.
    const QString burning = preview();
    EXPECT_FALSE(burning.trimmed().isEmpty());

    JXChatViewController* chat = openByClick(bob);
    ASSERT_TRUE(chat);
    FMChatHistoryModel* h = chat->viewModel()->history();
    ASSERT_TRUE(waitUntil([&] { return quibtest::rowOfId(*h, "cc-burn") >= 0; }, 10000));
    const QModelIndex index = h->index(quibtest::rowOfId(*h, "cc-burn"));
    chat->tableView()->scrollTo(index);
    QCoreApplication::processEvents();
    auto* kind = dynamic_cast<JXBaseChatCell*>(chat->tableView()->rowDelegate()->kindAt(index));
    ASSERT_TRUE(kind);
    const QRect bubble = kind->layout(JXBaseChatCell::valueOf(index),
                                      kind->contentRectOf(chat->tableView()->visualRect(index), index)).bubble;
    QTest::mouseClick(chat->tableView()->viewport(), Qt::LeftButton, {}, bubble.center());
    // A positive countdown proves that the click hit the bubble and started it. Moving the clock
    // before that would burn nothing.
    ASSERT_TRUE(waitUntil([&] { return chat->viewModel()->burnSecondsLeft({bob, bob, "cc-burn"}) > 0; }, 5000)) << "read";
    // Jumps past the countdown's end in one step instead of waiting for it in real time.
    clock->advance(11);
    // The chat and the list take the burn at the end of their frames on the clock.
    ASSERT_TRUE(waitForList([&] { return quibtest::rowOfId(*h, "cc-burn") < 0; })) << "burnt";
    EXPECT_TRUE(waitForList([&] { return preview() != burning; })) << preview().toStdString();
    // A changed preview could still be the wrong one: the placeholder must not give way to the
    // text that was burnt. The line after it requires that nothing is shown at all.
    EXPECT_FALSE(preview().contains("read me once")) << preview().toStdString();
    EXPECT_TRUE(preview().trimmed().isEmpty()) << preview().toStdString();
}

// The conversation as another device of Alice's left it: Bob wrote first,
// Alice answered twice; this fresh client was given only Bob's message.
class ChatControlsAfterAnotherDevice : public ChatControls {
protected:
    // Sent before Alice's client signs in, so two of the messages are her own although this client
    // never wrote them. Her id comes as an argument.
    void beforeSignIn(const QString& alice) override {
        sendText(bob, alice, "hi Alice", "cc-roam-1");
        sendText(alice, bob, "hi Bob", "cc-roam-2");
        sendText(alice, bob, "see you at ten", "cc-roam-3");
    }
};

TEST_F(ChatControlsAfterAnotherDevice, TheChatShowsTheAccountsOwnMessagesTheServerKept) {
    JXChatViewController* chat = openByClick(bob);
    ASSERT_TRUE(chat);
    FMChatHistoryModel* h = chat->viewModel()->history();
    // The messages are waited for one by one, since those the client lacks have to come from the
    // server after the chat opens.
    for (const char* id : {"cc-roam-1", "cc-roam-2", "cc-roam-3"})
        EXPECT_TRUE(waitUntil([&] { return quibtest::rowOfId(*h, id) >= 0; }, 10000)) << id;
    // The waits above do not stop the test when they fail. A missing message has a negative row,
    // which would count as less than any real row and let the order checks pass wrongly.
    ASSERT_GE(quibtest::rowOfId(*h, "cc-roam-2"), 0);
    EXPECT_LT(quibtest::rowOfId(*h, "cc-roam-1"), quibtest::rowOfId(*h, "cc-roam-2"));
    EXPECT_LT(quibtest::rowOfId(*h, "cc-roam-2"), quibtest::rowOfId(*h, "cc-roam-3"));
    for (const char* id : {"cc-roam-2", "cc-roam-3"}) {
        const auto m = h->messageAt(quibtest::rowOfId(*h, id));
        ASSERT_TRUE(m) << id;
        EXPECT_TRUE(m->getIsMySend()) << id << " is Alice's own";
    }
    // The row is looked up on each poll because history inserted above it shifts its number. It is
    // enough that a part of the bubble's row is visible.
    EXPECT_TRUE(waitUntil([&] {
        const QModelIndex newest = h->index(quibtest::rowOfId(*h, "cc-roam-3"));
        return chat->tableView()->viewport()->rect().intersects(chat->tableView()->visualRect(newest));
    }, 5000)) << "the newest, Alice's own, is on screen";
}
