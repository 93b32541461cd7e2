// Group events a member makes through the group's screens, against the test
// server program in demo mode: the service tells the room, her own client
// too, and her own chat shows the line the other member's shows, once, in
// the same order, without anything opened again.
//
// Live: Demo One (this process, the group's owner, English) renames the
// demo group, publishes a notice, sets the messages' lifetime, invites Demo
// Three and removes her again, and takes a name of her own in the group,
// each through the chat's settings panel or the notice window, her chat
// open. Demo Two (this program again, QUIB_OWNEVENTS names the role and the
// API address; Chinese) keeps the group's chat open. After each act both
// count the act's line in their chats: one each; at the end both print the
// order of the lines: one order.
//
// Pulled: Demo One (Chinese) is signed out of the IM service while she
// takes a name in the group and sets the messages' lifetime; the service's
// events of them reach Demo Two (English) at once, and her only when she
// signs in to it again, with the group pull, her chat still open: each
// line shows once, in the service's order, without the chat opened again;
// and once after a whole sign-out and sign-in.
#include "GroupPanel.h"

#include "ui/cards/FMGroupNoticeListWindow.h"
#include "ui/chat/FMGroupNoticeScrollLabel.h"
#include "ui/chatsettings/FMEncryptTypeListPanel.h"
#include "ui/kit/FMKit.h"

#include <QPlainTextEdit>

using namespace democlients;

namespace {

constexpr char kRoleVariable[] = "QUIB_OWNEVENTS";
const QString kLiveTest = QStringLiteral("OwnEventsClients.EachEventMadeInTheGroupScreensShowsOneLineOnBothScreens");
const QString kPulledTest =
    QStringLiteral("OwnEventsClients.EventsWhoseWordComesWithTheGroupPullShowOneLineOnTheActorsOpenChat");
const QString kGroup = QStringLiteral("Demo group");
const QString kNewName = QStringLiteral("Own walk");
const QString kNotice = QStringLiteral("Walk at nine, meet at the gate");
const QString kNickInGroup = QStringLiteral("Walker One");

QString L(const char* key) { return FMKit::localized(QString::fromUtf8(key)); }

// --- acts, as Demo One makes them --------------------------------------------------

// The chat's settings panel, opened from the title bar unless it is open.
FMChatSettingViewController* panelOf(JXChatViewController* chat) {
    FMChatSettingViewController* panel = FMChatSettingViewController::panelOf(chat->baseView());
    if (panel && panel->isOpen() && waitUntil([&] { return !panel->isSliding(); }, kStepMs) && panel->isOpen())
        return panel;
    return openSettings(chat);
}

void rename(DemoClient&, JXChatViewController* chat) {
    FMChatSettingViewController* panel = panelOf(chat);
    ASSERT_TRUE(panel);
    ASSERT_NO_FATAL_FAILURE(renameIn(panel, kNewName));
    ASSERT_TRUE(waitUntil([&] { return titleOf(chat).startsWith(kNewName); }, kStepMs)) << titleOf(chat).toStdString();
}

void publishNotice(DemoClient&, JXChatViewController* chat) {
    FMChatSettingViewController* panel = panelOf(chat);
    ASSERT_TRUE(panel);
    clickPanelRow(panel, EventNotices);
    FMGroupNoticeListWindow* notices = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        notices = chat->groupNoticeWindow();
        return notices && notices->isVisible() && notices->sendButton()->isVisible();
    }, kStepMs)) << "the owner's notice window; shown: " << shownWindows().toStdString();
    QTest::mouseClick(notices->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(notices->isEdit());
    notices->inputField()->setFocus();
    QTest::keyClicks(notices->inputField(), kNotice);
    QTest::mouseClick(notices->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return chat->noticeBanner()->isVisible() && chat->noticeBanner()->text() == kNotice; },
                          kStepMs))
        << "my own banner";
    // Closed as a person does: the input first, then the window.
    for (int i = 0; i < 2 && notices->isVisible(); ++i) {
        const bool editing = notices->isEdit();
        QTest::mouseClick(notices->closeButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return editing ? !notices->isEdit() : !notices->isVisible(); }, kStepMs));
    }
}

// A day's lifetime for the group's messages, from the expiry row's chooser.
void setLifetime(DemoClient&, JXChatViewController* chat) {
    FMChatSettingViewController* panel = panelOf(chat);
    ASSERT_TRUE(panel);
    clickPanelRow(panel, EventExpiry);
    FMEncryptTypeListPanel* chooser = panel->expiryChooser();
    ASSERT_TRUE(waitUntil([&] { return chooser && chooser->isVisible(); }, kStepMs)) << "the lifetimes are offered";
    const int day = int(FMChatSettings::expiryLabels().indexOf(L("1天")));
    ASSERT_GE(day, 0);
    FMListView* lifetimes = chooser->tableView();
    QTest::mouseClick(lifetimes->viewport(), Qt::LeftButton, {},
                      lifetimes->visualRect(lifetimes->model()->index(day, 0)).center());
    ASSERT_TRUE(waitUntil([&] { return !panel->isOpen(); }, kStepMs)) << "a choice closes the panel";
}

void invite(DemoClient& one, JXChatViewController* chat) {
    FMChatSettingViewController* panel = panelOf(chat);
    ASSERT_TRUE(panel);
    clickPanelRow(panel, EventInvite);
    ASSERT_NO_FATAL_FAILURE(pickInShownPicker(one, kThree.userId));
    ASSERT_TRUE(waitUntil([&] { return titleOf(chat).endsWith("(3)"); }, 2 * kStepMs)) << titleOf(chat).toStdString();
}

void removeThree(DemoClient& one, JXChatViewController* chat) {
    FMChatSettingViewController* panel = panelOf(chat);
    ASSERT_TRUE(panel);
    ASSERT_TRUE(waitUntil([&] { return panelRows(panel, EventMemberCard).size() == 3; }, kStepMs));
    clickPanelRow(panel, EventRemoveMembers);
    ASSERT_NO_FATAL_FAILURE(pickInShownPicker(one, kThree.userId));
    ASSERT_TRUE(waitUntil([&] { return titleOf(chat).endsWith("(2)"); }, kStepMs)) << titleOf(chat).toStdString();
}

// My name in the group, in the panel's nickname row; the panel shows it
// once the service took it.
void takeNickname(DemoClient&, JXChatViewController* chat) {
    FMChatSettingViewController* panel = panelOf(chat);
    ASSERT_TRUE(panel);
    clickPanelRow(panel, EventNickInGroup);
    FMTextField* editor = panel->editor();
    ASSERT_TRUE(editor && editor->isVisible()) << "the nickname row edits";
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, kNickInGroup);
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] {
        const auto rows = panelRows(panel, EventNickInGroup);
        return !rows.isEmpty() && rows.first().thirdValue == kNickInGroup;
    }, kStepMs)) << "the service took my name in the group";
}

// --- the lines, in this process's language ---------------------------------------------

bool isLine(const Row& r, const QString& content) { return r.type == 10 && r.content == content; }

struct Step {
    const char* word;
    void (*act)(DemoClient&, JXChatViewController*);
    std::function<bool(const Row&)> line;
};
const QList<Step>& steps() {
    static const QList<Step> all = {
        {"rename", rename,
         [](const Row& r) { return isLine(r, kOne.name + L("JXMessageObject_UpdateRoomName") + kNewName); }},
        {"notice", publishNotice, [](const Row& r) { return r.type == 905 && r.content == kNotice; }},
        {"lifetime", setLifetime,
         [](const Row& r) { return isLine(r, L("JX_GroupManagerSetMsgDelTime") + L("JX_OneDay")); }},
        {"invite", invite,
         [](const Row& r) { return isLine(r, kOne.name + L("JXMessageObject_InterFriend") + kThree.name); }},
        {"remove", removeThree,
         [](const Row& r) { return isLine(r, kOne.name + L("JXMessageObject_KickOut") + kThree.name); }},
        {"nickname", takeNickname,
         [](const Row& r) { return isLine(r, kOne.name + L("JXMessageObject_UpdateNickName") + kNickInGroup); }},
    };
    return all;
}
const Step& stepNamed(const QByteArray& word) {
    for (const Step& s : steps())
        if (word == s.word) return s;
    return steps().first();
}

int linesOf(JXChatViewController* chat, const Step& step) {
    const auto rows = rowsOf(chat);
    return int(std::count_if(rows.begin(), rows.end(), step.line));
}

// The steps' words in the order their lines show, top to bottom.
QString order(JXChatViewController* chat, const QList<QByteArray>& words) {
    QStringList out;
    for (const Row& r : rowsOf(chat))
        for (const QByteArray& w : words)
            if (stepNamed(w).line(r)) out << QString::fromLatin1(w);
    return out.join(',');
}

// The step's lines in the chat once they came and nothing more is out
// (a second would have come by then).
int settledLines(JXChatViewController* chat, const Step& step) {
    waitUntil([&] { return linesOf(chat, step) > 0; }, 2 * kStepMs);
    waitUntil([] { return FMHTTPTransport::requestsInFlight() == 0; }, kStepMs);
    return linesOf(chat, step);
}

// --- Demo Two ---------------------------------------------------------------------------

// Keeps the group's chat open; after each word counts that step's lines.
void watch(const QString& api, const QString& language, const QList<QByteArray>& words) {
    DemoClient two(kTwo);
    two.launch(api, language);
    ASSERT_NO_FATAL_FAILURE(two.signInThroughTheLoginWindow());
    JXChatViewController* chat = openDemoGroup(two);
    ASSERT_TRUE(chat);
    tell("READY");
    for (const QByteArray& word : words) {
        ASSERT_TRUE(waitUntil([&] { return heard(word); }, 8 * kStepMs)) << word.constData();
        tell("SHOWN-" + word + " " + QByteArray::number(settledLines(chat, stepNamed(word))) + " END");
        tell("SAW-" + word);
    }
    ASSERT_TRUE(waitUntil([] { return heard("order"); }, 8 * kStepMs));
    tell("ORDER " + order(chat, words).toUtf8() + " END");
    tell("SAW-order");
    two.shoot(two.app->window(), "own-events-" + kTwo.userId);
    ASSERT_TRUE(waitUntil([] { return heard("done"); }, 8 * kStepMs));
    signOut(two);
}

QString said(QProcess& peer, QByteArray& log, const QString& what) {
    log += peer.readAll();
    const auto match = QRegularExpression("QUIB-PEER-" + QRegularExpression::escape(what) + " (.*) END")
                           .match(QString::fromUtf8(log));
    return match.hasMatch() ? match.captured(1) : QString();
}

struct Peer {
    QProcess process;
    QByteArray log;
};

// Demo Two started, signed in, its group chat open.
bool startWatcher(Peer& two, const QString& api, const QString& test) {
    startPeer(two.process, kRoleVariable, "2", api, test);
    if (!two.process.waitForStarted(5000)) return false;
    Acting acting(two.process, two.log);
    waitUntil([&] { return acting.said("READY") || two.process.state() == QProcess::NotRunning; }, 6 * kStepMs);
    return acting.said("READY");
}

void endWatcher(Peer& two) {
    Acting acting(two.process, two.log);
    two.process.write("done\n");
    two.process.waitForBytesWritten(1000);
    const bool ended = waitUntil([&] { return two.process.state() == QProcess::NotRunning; }, 4 * kStepMs);
    stop(two.process);
    two.log += two.process.readAll();
    EXPECT_TRUE(ended) << "Demo Two finished in time\n" << two.log.toStdString();
    EXPECT_EQ(two.process.exitCode(), 0) << "Demo Two saw every step\n" << two.log.toStdString();
}

QList<QByteArray> wordsOf(const QStringList& names) {
    QList<QByteArray> out;
    for (const QString& n : names) out << n.toLatin1();
    return out;
}

} // namespace

TEST(OwnEventsClients, EachEventMadeInTheGroupScreensShowsOneLineOnBothScreens) {
    QList<QByteArray> words;
    for (const Step& s : steps()) words << s.word;
    const QString role = qEnvironmentVariable(kRoleVariable);
    if (!role.isEmpty()) {
        watch(role.section(',', 1), "zh", words);
        return;
    }
    QProcess server;
    const QString api = startServer(server);
    ASSERT_FALSE(api.isEmpty()) << "the test server started";
    Peer two;
    ASSERT_TRUE(startWatcher(two, api, kLiveTest)) << two.log.toStdString();
    {
        DemoClient one(kOne);
        one.launch(api, "en");
        ASSERT_NO_FATAL_FAILURE(one.signInThroughTheLoginWindow());
        JXChatViewController* chat = openDemoGroup(one);
        ASSERT_TRUE(chat);
        Acting peer(two.process, two.log);
        for (const Step& step : steps()) {
            SCOPED_TRACE(step.word);
            ASSERT_NO_FATAL_FAILURE(step.act(one, chat));
            EXPECT_EQ(settledLines(chat, step), 1) << "my own line, once";
            peer.told(step.word);
            EXPECT_EQ(said(two.process, two.log, QStringLiteral("SHOWN-") + step.word).toStdString(), "1")
                << "Demo Two's line, once\n" << two.log.toStdString();
        }
        peer.told("order");
        const QString mine = order(chat, words);
        EXPECT_EQ(mine.toStdString(), "rename,notice,lifetime,invite,remove,nickname") << "in the order they were made";
        EXPECT_EQ(said(two.process, two.log, "ORDER").toStdString(), mine.toStdString()) << "one order on both screens";
        one.shoot(one.app->window(), "own-events-" + kOne.userId);
    }
    endWatcher(two);
    stop(server);
}

TEST(OwnEventsClients, EventsWhoseWordComesWithTheGroupPullShowOneLineOnTheActorsOpenChat) {
    const QList<QByteArray> words = wordsOf({"nickname", "lifetime"});
    const QString role = qEnvironmentVariable(kRoleVariable);
    if (!role.isEmpty()) {
        watch(role.section(',', 1), "en", words);
        return;
    }
    QProcess server;
    const QString api = startServer(server);
    ASSERT_FALSE(api.isEmpty()) << "the test server started";
    Peer two;
    ASSERT_TRUE(startWatcher(two, api, kPulledTest)) << two.log.toStdString();
    {
        DemoClient one(kOne);
        one.launch(api, "zh");
        ASSERT_NO_FATAL_FAILURE(one.signInThroughTheLoginWindow());
        JXChatViewController* chat = openDemoGroup(one);
        ASSERT_TRUE(chat);
        ASSERT_TRUE(openSettings(chat));
        // Signed out of the IM service, as a sign-out ends it first: the
        // service's events of what she does now cannot reach her.
        const std::shared_ptr<JXXMPP> im = one.app->session()->im();
        im->logout();
        ASSERT_TRUE(waitUntil([&] { return im->isLogined() != 1; }, kStepMs));
        Acting peer(two.process, two.log);
        for (const QByteArray& word : words) {
            SCOPED_TRACE(word.constData());
            ASSERT_NO_FATAL_FAILURE(stepNamed(word).act(one, chat));
            peer.told(word);
            EXPECT_EQ(said(two.process, two.log, "SHOWN-" + QString::fromLatin1(word)).toStdString(), "1")
                << "Demo Two's line, at once\n" << two.log.toStdString();
            EXPECT_EQ(linesOf(chat, stepNamed(word)), 0) << "not come to me yet";
        }
        // Signed in to it again, the chat still open: the pull brings them.
        im->login();
        ASSERT_TRUE(waitUntil([&] { return im->isLogined() == 1; }, kStepMs)) << "signed in again";
        for (const QByteArray& word : words)
            EXPECT_EQ(settledLines(chat, stepNamed(word)), 1) << word.constData() << ": my own line, once";
        peer.told("order");
        const QString mine = order(chat, words);
        EXPECT_EQ(mine.toStdString(), "nickname,lifetime") << "in the order they were made";
        EXPECT_EQ(said(two.process, two.log, "ORDER").toStdString(), mine.toStdString()) << "one order on both screens";
        one.shoot(one.app->window(), "own-events-pulled-" + kOne.userId);
        signOut(one);
    }
    {
        // A whole sign-out and sign-in: the pull brings them again, stored once.
        DemoClient one(kOne);
        one.launch(api, "zh");
        restoreDefaults();
        ASSERT_NO_FATAL_FAILURE(one.signInThroughTheLoginWindow());
        JXChatViewController* chat = one.open(one.groupNamed(kGroup));
        ASSERT_TRUE(chat);
        ASSERT_TRUE(waitUntil([] { return FMHTTPTransport::requestsInFlight() == 0; }, kStepMs));
        for (const QByteArray& word : words)
            EXPECT_EQ(settledLines(chat, stepNamed(word)), 1) << word.constData() << ": once after the sign-in";
        EXPECT_EQ(order(chat, words).toStdString(), "nickname,lifetime");
    }
    endWatcher(two);
    stop(server);
}
