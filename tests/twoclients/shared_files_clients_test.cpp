// Two clients against the test server program in demo mode, each the whole
// application in a process of its own, signed in through its login window:
// the first shares a file in the demo group through the group's shared
// files window (the add button, the desktop's file picker answering) once
// the second has the same window open; the second's list takes the file up
// when the group announces it, and the second downloads it with the row's
// button and opens it with a click, which reaches the desktop.
//
// The test process is the first client; it re-runs this program as the
// second (QUIB_SHAREDFILESCLIENTS names the role and the API address).
#include "DemoClients.h"

#include "files/FMDesktop.h"
#include "foundation/FMWiring.h"
#include "presentation/FMChatSettingReactor.h"
#include "presentation/FMSharedFiles.h"
#include "storage/FMSharedFileModel.h"
#include "ui/chat/FMChatWindowActions.h"
#include "ui/chatsettings/FMChatSettingViewController.h"
#include "ui/kit/FMButton.h"
#include "ui/sharedfiles/FMSharedFileWindow.h"
#include "support/ShownWindows.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>

using namespace democlients;

namespace {

constexpr char kRoleVariable[] = "QUIB_SHAREDFILESCLIENTS";
const QString kFileName = QStringLiteral("group-plan.txt");
const QByteArray kBytes = "The plan for the demo group, shared by Demo One.\n";

// The desktop: its file picker answers `picked`; what it opens is recorded.
struct RecordingDesktop : FMDesktop {
    QString picked;
    QList<QUrl> opened;
    bool openUrl(const QUrl& url) override {
        opened << url;
        return true;
    }
    bool showPlayer(const QString&, bool, FMAccountSession*) override { return true; }
    bool showQuickLook(const QString&, FMAccountSession*) override { return true; }
    QString pickFile() override { return picked; }
};

constexpr char kReceiverReady[] = "QUIB-PEER-FILES-OPEN";

// Tells the first client how far the second got (it reads the peer's output).
void tell(const char* marker) {
    std::printf("\n%s\n", marker);
    std::fflush(stdout);
}

using quibtest::shownWindow;

// The demo group's chat, its settings panel, and the "群文件" row clicked.
FMSharedFileWindow* openSharedFiles(DemoClient& client, JXChatViewController* chat) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* old = qobject_cast<FMSharedFileWindow*>(w); old && old->isVisible()) old->closeWindow();
    QCoreApplication::processEvents();
    chat->windowActions()->settingsPressed();
    FMChatSettingViewController* panel = nullptr;
    int row = -1;
    const bool listed = waitUntil([&] {
        panel = FMChatSettingViewController::panelOf(chat->baseView());
        if (!panel || !panel->isOpen() || panel->isSliding() || panel->reactor()->isLoading()) return false;
        const auto& rows = panel->gridModel()->rows();
        row = -1;
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i].eventType == EventSharedFiles) row = i;
        return row >= 0;
    }, kStepMs);
    if (!listed) {
        ADD_FAILURE() << "the settings panel lists the shared files";
        return nullptr;
    }
    QTest::mouseClick(panel->grid()->viewport(), Qt::LeftButton, {}, panel->itemRect(row).center());
    FMSharedFileWindow* window = nullptr;
    waitUntil([&] { return (window = shownWindow<FMSharedFileWindow>()) != nullptr; }, kStepMs);
    if (!window) ADD_FAILURE() << "the shared files window opened; shown: " << shownWindows().toStdString();
    panel->hidePanel();
    (void)client;
    return window;
}

int rowNamed(FMSharedFileWindow* w, const QString& name) {
    for (int i = 0; i < w->model()->rowCount(); ++i)
        if (w->model()->valueAt(i).file.name == name) return i;
    return -1;
}

void clickPart(FMSharedFileWindow* w, int row, QRect (*part)(const QRect&)) {
    const QRect r = w->tableView()->visualRect(w->model()->index(row));
    QTest::mouseClick(w->tableView()->viewport(), Qt::LeftButton, {}, part ? part(r).center() : r.center());
    QCoreApplication::processEvents();
}

QString demoGroupOf(DemoClient& client) { return client.groupNamed(QStringLiteral("Demo group")); }

void sharerWalk(DemoClient& one, RecordingDesktop& desktop, const QString& folder, QProcess& peer,
                QByteArray& peerLog) {
    const QString groupId = demoGroupOf(one);
    ASSERT_FALSE(groupId.isEmpty()) << "the demo group is listed";
    JXChatViewController* chat = one.open(groupId);
    ASSERT_TRUE(chat);
    FMSharedFileWindow* window = openSharedFiles(one, chat);
    ASSERT_TRUE(window);
    const QString path = QDir(folder).filePath(kFileName);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kBytes);
    file.close();
    desktop.picked = path;
    ASSERT_TRUE(waitUntil([&] { return peerSaid(peer, peerLog, kReceiverReady); }, 4 * kStepMs))
        << "the other side opened its shared files\n" << peerLog.toStdString();
    window->addButton()->click();
    // Listed at once, then uploaded and registered: the server's share id.
    ASSERT_TRUE(waitUntil([&] {
        const int row = rowNamed(window, kFileName);
        return row >= 0 && !window->model()->valueAt(row).file.shareId.isEmpty() &&
               !window->model()->valueAt(row).file.isPrepareUpload && !window->model()->valueAt(row).file.url.isEmpty();
    }, 2 * kStepMs)) << "the file was shared";
    // The sharer's own chat tells of the upload, as the other members' do.
    EXPECT_TRUE(waitUntil([&] {
        const auto rows = rowsOf(chat);
        return std::any_of(rows.begin(), rows.end(),
                           [](const Row& r) { return r.type == 10 && r.content.contains(kFileName); });
    }, kStepMs)) << "the upload's notice line in the sharer's chat";
    one.shoot(window, "shared-files-clients-one");
}

void receiverWalk(const QString& api) {
    RecordingDesktop desktop;
    DemoClient two(kTwo);
    two.launch(api);
    FMScopedWiring<FMDesktop> wired(&desktop);
    ASSERT_NO_FATAL_FAILURE(two.signInThroughTheLoginWindow());
    const QString groupId = demoGroupOf(two);
    ASSERT_FALSE(groupId.isEmpty()) << "the demo group is listed";
    JXChatViewController* chat = two.open(groupId);
    ASSERT_TRUE(chat);
    // The window is open, its first list in, before the other side shares:
    // the file reaches it only through the group's announcement (401).
    FMSharedFileWindow* window = openSharedFiles(two, chat);
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitUntil([] { return FMHTTPTransport::requestsInFlight() == 0; }, kStepMs));
    ASSERT_LT(rowNamed(window, kFileName), 0) << "not shared yet";
    tell(kReceiverReady);
    int row = -1;
    ASSERT_TRUE(waitUntil([&] { return (row = rowNamed(window, kFileName)) >= 0; }, 2 * kStepMs))
        << "the shared file is listed";
    EXPECT_EQ(window->model()->valueAt(row).taskStatus, 3u) << "not on this computer yet: the download button";
    clickPart(window, row, &FMSharedFileCell::downloadRect);
    ASSERT_TRUE(waitUntil([&] {
        row = rowNamed(window, kFileName);
        return row >= 0 && window->model()->valueAt(row).taskStatus == 6;
    }, 2 * kStepMs)) << "downloaded: status " << window->model()->valueAt(row).taskStatus << " from "
                      << window->model()->valueAt(row).file.url.toStdString();
    QString local;
    ASSERT_TRUE(waitUntil([&] {
        const auto stored = window->model()->record(window->model()->valueAt(row).file.shareId);
        local = stored ? stored->filePath : QString();
        return !local.isEmpty() && QFileInfo::exists(local);
    }, kStepMs));
    QFile got(local);
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    EXPECT_EQ(got.readAll(), kBytes) << "the bytes the other side shared";
    two.shoot(window, "shared-files-clients-two");
    // A click on the downloaded row opens it through the desktop.
    clickPart(window, row, nullptr);
    ASSERT_FALSE(desktop.opened.isEmpty()) << "the file was opened";
    EXPECT_EQ(desktop.opened.last(), QUrl::fromLocalFile(QFileInfo(local).absoluteFilePath()));
}

} // namespace

TEST(SharedFilesClients, AFileSharedInTheGroupByOneIsListedDownloadedAndOpenedByTheOther) {
    const QString role = qEnvironmentVariable(kRoleVariable);
    if (!role.isEmpty()) {
        receiverWalk(role.section(',', 1));
        return;
    }
    QProcess server;
    const QString api = startServer(server);
    ASSERT_FALSE(api.isEmpty()) << "the test server started";
    QProcess peer;
    startPeer(peer, kRoleVariable, "2", api,
              "SharedFilesClients.AFileSharedInTheGroupByOneIsListedDownloadedAndOpenedByTheOther");
    ASSERT_TRUE(peer.waitForStarted(5000));
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QByteArray peerLog;
    {
        RecordingDesktop desktop;
        DemoClient one(kOne);
        one.launch(api);
        FMScopedWiring<FMDesktop> wired(&desktop);
        ASSERT_NO_FATAL_FAILURE(one.signInThroughTheLoginWindow());
        ASSERT_NO_FATAL_FAILURE(sharerWalk(one, desktop, folder.path(), peer, peerLog));
        waitUntil([&] { return peer.state() == QProcess::NotRunning; }, 8 * kStepMs);
    }
    const bool ended = peer.state() == QProcess::NotRunning;
    stop(peer);
    const QString log = QString::fromUtf8(peerLog + peer.readAll());
    stop(server);
    ASSERT_TRUE(ended) << "the second client finished in time\n" << log.toStdString();
    EXPECT_EQ(peer.exitCode(), 0) << "the second client listed, downloaded and opened the file\n" << log.toStdString();
}
