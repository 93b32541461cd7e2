// The windows a chat's media open, as a person opens them in a one-to-one
// chat and in a room: the player of a video row (its play button), and the
// quick look of a picture sent as a file whose copy is no longer on this
// computer (its bubble). Each closes with Escape and with Ctrl+W, as every
// window does, and with the account's session when it signs out.
#include "ChatControlsFixture.h"

#include "app/AppWiring.h"
#include "app/FMDesktopServices.h"
#include "app/FMWidgetsUserInterface.h"
#include "files/FMImageLoader.h"
#include "files/FMMessageFiles.h"
#include "files/TestFileServer.h"
#include "presentation/FMChatMediaState.h"
#include "presentation/FMChatViewModel.h"
#include "support/MediaBytes.h"
#include "support/ShownWindows.h"
#include "ui/chat/JXVideoCell.h"
#include "ui/kit/FMListView.h"
#include "ui/media/FMPlayerWindow.h"
#include "ui/media/JJIKImageQLWC.h"
#include "ui/media/JJQuickLookWC.h"
#include "ui/more/FMMoreAlertViewController.h"

#include <QDir>
#include <QPointer>

using namespace chatcontrols;

namespace {

// The application's own desktop, opening its own player and quick look
// windows; nothing is handed to a program outside it.
struct OwnWindowsDesktop : FMDesktopServices {
    QList<QUrl> handedOut;
    bool openUrl(const QUrl& url) override {
        handedOut << url;
        return false;
    }
};

// Bob writes to Alice, and in "Team", a room of the three.
class MediaWindows : public ChatControls {
protected:
    QString team;

    void beforeSignIn(const QString& alice) override {
        team = rooms->addRoom("Team", bob, {alice, carol}).jid;
        for (const QString& id : {alice, bob, carol}) im.addRoomMember(team, id);
    }
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ChatControls::SetUp());
        ASSERT_TRUE(files.start());
        desktopWired.reset();
        ownDesktop = std::make_unique<FMScopedWiring<FMDesktop>>(&desktop);
    }
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<FMPlayerWindow*>(w) || qobject_cast<JJQuickLookWC*>(w) || qobject_cast<JJIKImageQLWC*>(w))
                w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ownDesktop.reset();
        ChatControls::TearDown();
    }

    // Bob's message `id` of `type` carrying a file of its own into
    // `conversation` (Alice's chat with him, or the room), its chat opened by
    // a click and its row shown with its file brought down.
    JXChatViewController* bobSends(const QString& conversation, int type, const QString& id) {
        const QString path = type == 6 ? "m/" + id + ".mp4" : "m/" + id + ".png";
        if (type == 6) files.setFile(path, quibtest::rawVideo());
        else files.setFile(path, quibtest::pngBytes(320, 200), "image/png");
        Message::ChatMessage m = mainwindowtest::textMessage(bob, conversation == bob ? me : conversation,
                                                             files.fileUrl(path), id);
        m.set_type(type);
        m.set_filename(QFileInfo(path).fileName().toStdString());
        if (conversation == bob) im.postChatMessage(m);
        else im.postGroupMessage(m);
        if (!waitUntil([&] { return rowOf(conversation) >= 0; }, 10000)) {
            ADD_FAILURE() << "no row for the conversation";
            return nullptr;
        }
        JXChatViewController* chat = shownChat();
        if (!chat || chat->conversationId() != conversation) chat = openByClick(conversation);
        if (!chat) return nullptr;
        FMChatHistoryModel* h = chat->viewModel()->history();
        if (!waitUntil([&] { return quibtest::rowOfId(*h, id) >= 0 && !bubbleOf(chat, id).isEmpty(); }, 10000)) {
            ADD_FAILURE() << "no row for " << id.toStdString();
            return nullptr;
        }
        const FMMessageKey key = h->messageAt(quibtest::rowOfId(*h, id))->key();
        if (!waitUntil([&] { return chat->mediaState()->transfer(key).finished; }, 10000)) {
            ADD_FAILURE() << "the file of " << id.toStdString() << " did not come down";
            return nullptr;
        }
        return chat;
    }

    // The window of kind T a click on the chat opened, made the active one.
    template <class T>
    T* opened() {
        T* window = nullptr;
        if (!waitUntil([&] { return (window = quibtest::shownWindow<T>()) != nullptr; }, 10000)) return nullptr;
        window->activateWindow();
        return waitUntil([&] { return QApplication::activeWindow() == window; }) ? window : nullptr;
    }

    // The key pressed where the keyboard is in the window; true once it closed.
    static bool closesWith(QWidget* window, const quibtest::ClosingKey& k) {
        QPointer<QWidget> watched(window);
        QWidget* to = QApplication::focusWidget();
        QTest::keyClick(to && to->window() == window ? to : window, k.key, k.modifiers);
        return waitUntil([&] { return !watched || !watched->isVisible(); });
    }

    // Alice signs out through the "more" menu's last row. Signing out
    // starts the application again and quits this one, whose quitting ends
    // the session; here the quit ends it alike.
    void signOutByMenu() {
        auto* screens = static_cast<FMWidgetsUserInterface*>(AppWiring::userInterface());
        screens->setStarter([](const QString&, const QStringList&) { return true; });
        screens->setQuitter([this] { app->endSession(); });
        QTest::mouseClick(main()->moreButton(), Qt::LeftButton);
        FMMoreAlertViewController* menu = main()->moreAlertVC();
        ASSERT_TRUE(menu->isShown());
        FMListView* rows = menu->mainView()->tableView;
        const QModelIndex logout = menu->dataSource()->index(menu->dataSource()->rowCount() - 1);
        ASSERT_EQ(menu->dataSource()->valueAt(logout.row()).title, L("退出登录"));
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualRect(logout).center());
    }

    OwnWindowsDesktop desktop;
    std::unique_ptr<FMScopedWiring<FMDesktop>> ownDesktop;
    quibtest::TestFileServer files;
};

} // namespace

// A video's play button opens the player; Escape and Ctrl+W close it, in
// the one-to-one chat and in the room.
TEST_F(MediaWindows, TheVideoPlayerOfAChatClosesWithEscapeAndCtrlW) {
    int n = 0;
    for (const QString& conversation : {bob, team}) {
        SCOPED_TRACE(conversation == bob ? "one-to-one" : "room");
        for (const quibtest::ClosingKey& k : quibtest::kClosingKeys) {
            SCOPED_TRACE(k.name);
            const QString id = QStringLiteral("mw-video-%1").arg(++n);
            JXChatViewController* chat = bobSends(conversation, 6, id);
            ASSERT_TRUE(chat);
            click(chat, JXVideoCell::playRect(bubbleOf(chat, id)).center());
            FMPlayerWindow* player = opened<FMPlayerWindow>();
            ASSERT_TRUE(player) << "the play button opens the player";
            EXPECT_TRUE(player->url().endsWith(".mp4")) << player->url().toStdString();
            if (const QString dir = qEnvironmentVariable("QUIB_SCREENSHOT_DIR"); !dir.isEmpty() && n == 1) {
                QDir().mkpath(dir);
                player->grab().save(dir + "/video-player.png");
            }
            EXPECT_TRUE(closesWith(player, k));
        }
    }
}

// A picture sent as a file, its copy gone from this computer: its bubble
// opens the quick look on its address; Escape and Ctrl+W close it, in the
// one-to-one chat and in the room.
TEST_F(MediaWindows, TheQuickLookOfAChatsPictureClosesWithEscapeAndCtrlW) {
    int n = 0;
    for (const QString& conversation : {bob, team}) {
        SCOPED_TRACE(conversation == bob ? "one-to-one" : "room");
        for (const quibtest::ClosingKey& k : quibtest::kClosingKeys) {
            SCOPED_TRACE(k.name);
            const QString id = QStringLiteral("mw-photo-%1").arg(++n);
            JXChatViewController* chat = bobSends(conversation, 9, id);
            ASSERT_TRUE(chat);
            FMChatHistoryModel* h = chat->viewModel()->history();
            const QString copy = FMMessageFiles::localCopy(*h->messageAt(quibtest::rowOfId(*h, id)));
            ASSERT_FALSE(copy.isEmpty());
            ASSERT_TRUE(QFile::remove(copy)) << "the cache emptied since";
            click(chat, bubbleOf(chat, id).center());
            JJQuickLookWC* look = opened<JJQuickLookWC>();
            ASSERT_TRUE(look) << "the bubble opens the quick look";
            EXPECT_EQ(look->currentUrl(), files.fileUrl("m/" + id + ".png"));
            EXPECT_TRUE(closesWith(look, k));
        }
    }
    EXPECT_TRUE(desktop.handedOut.isEmpty()) << "nothing left the application";
}

// Each media window serves the account of the chat that opened it: signed
// out, it closes and leaves the window keeper, its video stopped and its
// pictures caught loading. The image viewer has no opening in the chat: it
// is given the account as an opening screen would give it.
TEST_F(MediaWindows, TheMediaWindowsOfAnAccountCloseWhenItSignsOut) {
    struct Row {
        const char* name;
        std::function<QWidget*()> open;
    };
    const Row rows[] = {
        {"the video player",
         [&]() -> QWidget* {
             JXChatViewController* chat = bobSends(bob, 6, "mw-out-video");
             if (!chat) return nullptr;
             click(chat, JXVideoCell::playRect(bubbleOf(chat, "mw-out-video")).center());
             return opened<FMPlayerWindow>();
         }},
        {"the quick look",
         [&]() -> QWidget* {
             JXChatViewController* chat = bobSends(bob, 9, "mw-out-photo");
             if (!chat) return nullptr;
             FMChatHistoryModel* h = chat->viewModel()->history();
             const QString copy = FMMessageFiles::localCopy(*h->messageAt(quibtest::rowOfId(*h, "mw-out-photo")));
             if (copy.isEmpty() || !QFile::remove(copy)) return nullptr;
             // Gone from the picture cache too: still loading when the account signs out.
             FMImageLoader::shared()->removeData(files.fileUrl("m/mw-out-photo.png"));
             files.script("m/mw-out-photo.png", [](quibtest::FileScript& f) { f.stallAfter = 0; });
             click(chat, bubbleOf(chat, "mw-out-photo").center());
             return opened<JJQuickLookWC>();
         }},
        {"the image viewer",
         [&]() -> QWidget* {
             files.setFile("m/mw-out-viewer.png", quibtest::pngBytes(320, 200), "image/png");
             files.script("m/mw-out-viewer.png", [](quibtest::FileScript& f) { f.stallAfter = 0; });
             JJIKImageQLWC* viewer = JJIKImageQLWC::shareInstance();
             viewer->setItems({files.fileUrl("m/mw-out-viewer.png")});
             viewer->selectItemAtIndex(0);
             viewer->setSession(session);
             viewer->showWindow();
             return viewer->isVisible() ? viewer : nullptr;
         }},
    };
    QList<QPointer<QWidget>> windows;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QWidget* window = row.open();
        ASSERT_TRUE(window) << "opened";
        windows << window;
    }
    const QPointer<FMPlayerWindow> player = qobject_cast<FMPlayerWindow*>(windows[0].data());
    ASSERT_TRUE(player);
    EXPECT_TRUE(FMNavigationWindowManager::sharedInstance()->contains(player));
    EXPECT_FALSE(player->url().isEmpty()) << "playing";

    const QStringList loading = {"m/mw-out-photo.png", "m/mw-out-viewer.png"};
    for (const QString& path : loading)
        ASSERT_TRUE(waitUntil([&] { return files.stalledReplies(path) == 1; })) << path.toStdString();

    const QPointer<FMAccountSession> account(session);
    ASSERT_NO_FATAL_FAILURE(signOutByMenu());
    // Ended, and then gone with the signed-out composition.
    ASSERT_TRUE(waitUntil([&] { return !account || account->hasEnded(); }, 10000)) << "the session ended";
    for (const QString& path : loading)
        EXPECT_TRUE(waitUntil([&] { return files.stalledReplies(path) == 0; })) << "still loading " << path.toStdString();
    files.releaseStalls();
    for (int i = 0; i < windows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        const QPointer<QWidget>& w = windows[i];
        EXPECT_TRUE(waitUntil([&] { return !w || !w->isVisible(); })) << "closed";
        EXPECT_FALSE(w && FMNavigationWindowManager::sharedInstance()->contains(w)) << "left the keeper";
    }
    // The chat's player goes when it closes, its video stopped and unloaded.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(player.isNull());
}
