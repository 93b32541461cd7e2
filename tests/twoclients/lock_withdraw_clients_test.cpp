// A withdraw while another program holds the account's file, against the
// test server program in demo mode. Demo Two (English, this program again,
// QUIB_LOCKWITHDRAW names the role and the API address) writes to Demo One;
// Demo One answers, then a second connection takes her file's write lock,
// as a backup tool or the sqlite3 shell does, and she withdraws her answer
// through the chat's menu. The service agrees and the recall reaches Demo
// Two's screen at once. Demo One's session ends before the lock goes: she
// signs out through the more menu (Chinese), or she quits from the tray
// item's menu (English). The lock goes; she signs in again: her own screen shows
// the line withdrawn, as Demo Two's does, and nothing was asked or sent
// twice, as the servers count it.
#include "DemoClients.h"

#include "app/FMMainStatusItem.h"
#include "app/FMWidgetsUserInterface.h"
#include "storage/FDBDatabase.h"
#include "support/HistoryRow.h"
#include "support/StoreFaults.h"
#include "support/StoredMessage.h"
#include "ui/chat/JXBaseChatCell.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMLastingNotice.h"
#include "ui/more/FMMoreAlertViewController.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMenu>
#include <QSystemTrayIcon>

using namespace democlients;

namespace {

constexpr char kRoleVariable[] = "QUIB_LOCKWITHDRAW";
constexpr char kSelf[] = "LockWithdrawClients.AWithdrawUnderALockIsRecalledAtOnceAndShownWithdrawnAfterTheSessionEnds";

QString L(const char* key) { return FMKit::localized(QString::fromUtf8(key)); }

// How Demo One's session ends while the file is held.
enum class Ends { SignsOut, Quits };
struct Turn {
    const char* what;
    Ends ends;
    const char* language;
};
constexpr Turn kTurns[] = {{"signs out", Ends::SignsOut, "zh"}, {"quits", Ends::Quits, "en"}};

QString twoWrites(int turn) { return QStringLiteral("Two's line %1").arg(turn); }
QString oneAnswers(int turn) { return QStringLiteral("One's answer %1, to be withdrawn").arg(turn); }

// The messages of `type` the IM server took from `userId` whose content is `content`, by id.
int sentWith(const QString& api, const QString& userId, int type, const QString& content) {
    int n = 0;
    const QJsonObject data = serverControl(api, "test/imSent", {{"userId", userId}, {"type", QString::number(type)}});
    for (const QJsonValue& v : data.value("sent").toArray()) n += v.toObject().value("content").toString() == content;
    return n;
}
int asked(const QString& api, const QString& userId, const QString& action) {
    return serverControl(api, "test/requestCount", {{"action", action}, {"userId", userId}}).value("everCount").toInt(-1);
}

// The id of the row `from` wrote with these words, or empty.
QString idOf(JXChatViewController* chat, const QString& from, const QString& content) {
    FMChatHistoryModel* model = chat->viewModel()->history();
    for (int r = 0; r < model->rowCount(); ++r)
        if (const auto m = model->messageAt(r); m && m->fromUserId() == from && m->content == content)
            return m->messageId;
    return {};
}
// The type the chat shows the message with (10: withdrawn), 0 when it shows none.
int shownType(JXChatViewController* chat, const QString& id) {
    FMChatHistoryModel* model = chat->viewModel()->history();
    const int row = quibtest::rowOfId(*model, id);
    const auto m = row < 0 ? nullptr : model->messageAt(row);
    return m ? m->typeValue() : 0;
}

// The one-line preview of the conversation's row in the list.
QString preview(DemoClient& client, const QString& conversationId) {
    auto* model = client.app->mainVC()->conversationList()->model();
    const int row = model ? model->rowOfConversation(conversationId) : -1;
    return row < 0 ? QString() : model->data(model->index(row), FMConversationListModel::LastMessageRole).toString();
}

// The menu a right press on the message's bubble shows, and a click on `title`.
bool chooseFromMenu(JXChatViewController* chat, const QString& id, const QString& title) {
    FMChatHistoryModel* model = chat->viewModel()->history();
    const QModelIndex index = model->index(quibtest::rowOfId(*model, id));
    if (!index.isValid()) return false;
    chat->tableView()->scrollTo(index, QAbstractItemView::PositionAtCenter);
    QCoreApplication::processEvents();
    auto* kind = dynamic_cast<JXBaseChatCell*>(chat->tableView()->rowDelegate()->kindAt(index));
    if (!kind) return false;
    const QRect bubble =
        kind->layout(JXBaseChatCell::valueOf(index), kind->contentRectOf(chat->tableView()->visualRect(index), index))
            .bubble;
    QTest::mousePress(chat->tableView()->viewport(), Qt::RightButton, {}, bubble.center());
    QMenu* menu = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible()) menu = m;
    if (!menu) return false;
    for (QAction* a : menu->actions())
        if (a->text() == title) {
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
            QCoreApplication::processEvents();
            return true;
        }
    menu->close();
    return false;
}

// --- Demo Two ------------------------------------------------------------------------

void twoWatches(const QString& api) {
    DemoClient two(kTwo);
    two.launch(api, "en");
    ASSERT_NO_FATAL_FAILURE(two.signInThroughTheLoginWindow());
    JXChatViewController* chat = two.open(kOne.userId);
    ASSERT_TRUE(chat);
    tell("READY");
    for (int turn = 1; turn <= int(std::size(kTurns)); ++turn) {
        const QByteArray n = QByteArray::number(turn);
        ASSERT_TRUE(waitUntil([&] { return heard("write-" + n); }, 8 * kStepMs));
        ASSERT_NO_FATAL_FAILURE(DemoClient::write(chat, twoWrites(turn)));
        tell("SAW-write-" + n);

        ASSERT_TRUE(waitUntil([&] { return heard("answered-" + n); }, 8 * kStepMs));
        QString answer;
        ASSERT_TRUE(waitUntil([&] { return !(answer = idOf(chat, kOne.userId, oneAnswers(turn))).isEmpty(); }, kStepMs))
            << "One's answer arrived";
        tell("SAW-answered-" + n);

        ASSERT_TRUE(waitUntil([&] { return heard("withdrawn-" + n); }, 8 * kStepMs));
        EXPECT_TRUE(waitUntil([&] { return shownType(chat, answer) == 10; }, kStepMs))
            << "the recall shows at once: the line is withdrawn here";
        EXPECT_FALSE(hasText(chat, kOne.userId, oneAnswers(turn))) << "its words are gone";
        two.shoot(two.app->window(), "lock-withdraw-two-" + n);
        tell("SAW-withdrawn-" + n);

        ASSERT_TRUE(waitUntil([&] { return heard("back-" + n); }, 8 * kStepMs));
        EXPECT_EQ(shownType(chat, answer), 10) << "still withdrawn, as One's screen shows it";
        EXPECT_TRUE(hasText(chat, kTwo.userId, twoWrites(turn))) << "his own line stays";
        tell("SAW-back-" + n);
    }
    signOut(two);
}

// --- Demo One ------------------------------------------------------------------------

// One's client, launched in `language` with what the last run kept.
std::unique_ptr<DemoClient> signedIn(const QString& api, const char* language) {
    auto one = std::make_unique<DemoClient>(kOne);
    one->launch(api, QString::fromLatin1(language));
    restoreDefaults();
    one->signInThroughTheLoginWindow();
    return one;
}

// The session ends as the turn says, the process with it (its defaults kept
// as the disk keeps them).
void endSession(std::unique_ptr<DemoClient>& one, Ends ends) {
    auto* screens = static_cast<FMWidgetsUserInterface*>(AppWiring::userInterface());
    ASSERT_TRUE(screens);
    bool quit = false, relaunched = false;
    screens->setStarter([&](const QString&, const QStringList&) { return relaunched = true; });
    screens->setQuitter([&] { quit = true; });
    if (ends == Ends::SignsOut) {
        // The more button, then its sign-out row.
        JXMainViewController* main = one->app->mainVC();
        QTest::mouseClick(main->moreButton(), Qt::LeftButton);
        FMMoreAlertViewController* menu = main->moreAlertVC();
        ASSERT_TRUE(waitUntil([&] { return menu->isShown(); }, kStepMs));
        int row = -1;
        for (int r = 0; r < menu->dataSource()->rowCount(); ++r)
            if (menu->dataSource()->valueAt(r).cellType == FMMoreMenu::Logout) row = r;
        ASSERT_GE(row, 0);
        FMListView* rows = menu->mainView()->tableView;
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualRect(menu->dataSource()->index(row)).center());
        ASSERT_TRUE(waitUntil([&] { return quit; }, 2 * kStepMs)) << "signed out: the application relaunches";
        EXPECT_TRUE(relaunched);
    } else {
        // The tray item's menu, as a right click on the item opens it, then its Quit.
        FMMainStatusItem* item = one->app->statusItem();
        ASSERT_TRUE(item && item->trayIcon() && item->trayIcon()->contextMenu());
        QObject::connect(item, &FMMainStatusItem::quitRequested, [&] { quit = true; });
        QMenu* menu = item->trayIcon()->contextMenu();
        menu->popup(one->app->window()->geometry().center());
        ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }, kStepMs));
        QAction* quitItem = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == L("退出")) quitItem = a;
        ASSERT_TRUE(quitItem) << "the menu offers Quit";
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(quitItem).center());
        ASSERT_TRUE(waitUntil([&] { return quit; }, kStepMs)) << "Quit quits";
    }
    // The process ends: its delegate ends the session on the way out.
    one->app.reset();
    keepDefaults();
    one.reset();
}

void oneWithdraws(const QString& api, Acting& two, QByteArray& log) {
    std::unique_ptr<DemoClient> one;
    int turn = 0;
    for (const Turn& t : kTurns) {
        SCOPED_TRACE(t.what);
        ++turn;
        const QByteArray n = QByteArray::number(turn);
        if (!one) one = signedIn(api, t.language);
        ASSERT_TRUE(one && one->app->session()) << "signed in";
        JXChatViewController* chat = one->open(kTwo.userId);
        ASSERT_TRUE(chat);

        // Two's line reaches her; she answers, and the server takes it.
        two.told("write-" + n);
        ASSERT_TRUE(waitUntil([&] { return hasText(chat, kTwo.userId, twoWrites(turn)); }, 2 * kStepMs))
            << "Two's line\n" << log.toStdString();
        ASSERT_NO_FATAL_FAILURE(DemoClient::write(chat, oneAnswers(turn)));
        QString answer;
        ASSERT_TRUE(waitUntil([&] {
            answer = idOf(chat, kOne.userId, oneAnswers(turn));
            const auto stored = answer.isEmpty() ? nullptr : quibtest::storedMessage(kTwo.userId, answer);
            return stored && stored->isSend.toInt() == 1;
        }, kStepMs)) << "sent and taken";
        two.told("answered-" + n);

        // Another program takes the file; she withdraws her answer.
        const int withdrawsBefore = asked(api, kOne.userId, "tigase/deleteMsg");
        quibtest::OtherConnection other;
        ASSERT_TRUE(other.hold(FDBDatabase::shared()->dbPath()));
        ASSERT_TRUE(chooseFromMenu(chat, answer, L("撤回"))) << "the chat's menu offers the withdraw";
        EXPECT_TRUE(waitUntil([&] { return sentWith(api, kOne.userId, 202, answer) == 1; }, 2 * kStepMs))
            << "the service agreed and the recall left at once";
        EXPECT_TRUE(waitUntil([] { return FMLastingNotice::shown() != nullptr; }, kStepMs))
            << "told that what she did waits for the file";
        two.told("withdrawn-" + n);
        const auto held = quibtest::storedMessage(kTwo.userId, answer);
        EXPECT_TRUE(held && held->typeValue() == 1) << "nothing written while the file is held";
        one->shoot(one->app->window(), QStringLiteral("lock-withdraw-one-held-%1").arg(turn));

        // Her session ends before the program lets the file go.
        ASSERT_NO_FATAL_FAILURE(endSession(one, t.ends));
        other.letGo();

        one = signedIn(api, t.language);
        ASSERT_TRUE(one->app->session()) << "signed in again";
        const auto stored = quibtest::storedMessage(kTwo.userId, answer);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->typeValue(), 10) << "withdrawn here, as at Two's";
        chat = one->open(kTwo.userId);
        ASSERT_TRUE(chat);
        EXPECT_TRUE(waitUntil([&] { return shownType(chat, answer) == 10; }, kStepMs))
            << "her screen shows it withdrawn";
        EXPECT_FALSE(hasText(chat, kOne.userId, oneAnswers(turn))) << "its words are gone";
        EXPECT_TRUE(hasText(chat, kTwo.userId, twoWrites(turn))) << "Two's line stays";
        EXPECT_EQ(preview(*one, kTwo.userId).toStdString(), L("JX_AlreadyWithdraw").toStdString())
            << "the conversation's row shows the withdraw, not the words";
        EXPECT_FALSE(FMLastingNotice::shown()) << "nothing waits any more";
        ASSERT_TRUE(waitUntil([] { return FMHTTPTransport::requestsInFlight() == 0; }, kStepMs));
        EXPECT_EQ(asked(api, kOne.userId, "tigase/deleteMsg"), withdrawsBefore + 1) << "the service asked once";
        EXPECT_EQ(sentWith(api, kOne.userId, 202, answer), 1) << "the recall left once";
        EXPECT_EQ(sentWith(api, kOne.userId, 1, oneAnswers(turn)), 1) << "the answer itself once";
        one->shoot(one->app->window(), QStringLiteral("lock-withdraw-one-back-%1").arg(turn));
        two.told("back-" + n);
        // The next turn starts in its own language.
        signOut(*one);
        one.reset();
    }
}

} // namespace

TEST(LockWithdrawClients, AWithdrawUnderALockIsRecalledAtOnceAndShownWithdrawnAfterTheSessionEnds) {
    const QString role = qEnvironmentVariable(kRoleVariable);
    if (!role.isEmpty()) {
        twoWatches(role.section(',', 1));
        return;
    }
    QProcess server;
    const QString api = startServer(server);
    ASSERT_FALSE(api.isEmpty()) << "the test server started";
    QProcess two;
    startPeer(two, kRoleVariable, "2", api, kSelf);
    ASSERT_TRUE(two.waitForStarted(5000));
    QByteArray log;
    Acting peer(two, log);
    ASSERT_TRUE(waitUntil([&] { return peer.said("READY") || two.state() == QProcess::NotRunning; }, 6 * kStepMs))
        << "Demo Two is ready\n" << log.toStdString();
    ASSERT_TRUE(peer.said("READY")) << log.toStdString();
    oneWithdraws(api, peer, log);
    waitUntil([&] { return two.state() == QProcess::NotRunning; }, 4 * kStepMs);
    const bool ended = two.state() == QProcess::NotRunning;
    stop(two);
    log += two.readAll();
    EXPECT_TRUE(ended) << "Demo Two finished in time\n" << log.toStdString();
    EXPECT_EQ(two.exitCode(), 0) << "Demo Two saw every change\n" << log.toStdString();
    stop(server);
}
