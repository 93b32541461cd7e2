// Renames of the demo group by its members, each through the group chat's
// settings panel as a person does, against the test server program in demo
// mode: every rename, the renamer's own included, shows its line on every
// member's screen, in the service's order, and the last line names the
// title.
//
// Alone: Demo One (the owner) signs in by herself and renames the group,
// then Demo Two (a plain member) does the same: each sees her own line.
//
// Three at once: Demo One (this process, the owner), Demo Two and Demo
// Three (this program again, QUIB_RENAMESCLIENTS names the role and the API
// address; plain members) keep the group's chat open. Each renames in turn;
// then One and Two rename at the same moment. After each step every client
// waits until its chat shows the step's lines and a title named by its last
// rename line, and prints the order of those lines: the three orders are
// one, and the titles are one.
#include "GroupPanel.h"

#include "ui/kit/FMKit.h"

using namespace democlients;

namespace {

constexpr char kRoleVariable[] = "QUIB_RENAMESCLIENTS";
const QString kSelf = QStringLiteral("RenamesClients.EachOwnRenameAndTwoAtOnceShowOnEveryScreenInTheServicesOrder");
const QString kGroup = QStringLiteral("Demo group");

QString L(const char* key) { return FMKit::localized(QString::fromUtf8(key)); }

// A rename line: who renamed the group to what.
struct Line {
    QString by;   // the renamer's name
    QString name; // the group's name it gave
};

// The chat's rename lines, top to bottom.
QList<Line> renameLines(JXChatViewController* chat) {
    QList<Line> out;
    const QString said = L("JXMessageObject_UpdateRoomName");
    for (const Row& r : rowsOf(chat)) {
        const qsizetype at = r.content.indexOf(said);
        if (r.type != 10 || at < 0) continue;
        out << Line{r.content.left(at), r.content.mid(at + said.size())};
    }
    return out;
}

// One step of the walk: who renames, to what (at the same moment when two).
struct Rename {
    const DemoAccount* by;
    QString name;
};
struct Step {
    QList<Rename> renames;
};
const QList<Step>& steps() {
    static const QList<Step> all = {
        {{{&kOne, "One's walk"}}},
        {{{&kTwo, "Two's walk"}}},
        {{{&kThree, "Three's walk"}}},
        {{{&kOne, "One at once"}, {&kTwo, "Two at once"}}},
    };
    return all;
}

// What a chat shows of a step once it settled: the step's lines in the
// order shown, and the title; empty while it has not settled (a line
// missing, or a title the last rename line does not name).
QString settled(DemoClient& client, JXChatViewController* chat, const Step& step) {
    const QList<Line> lines = renameLines(chat);
    QStringList order;
    for (const Line& l : lines)
        for (const Rename& r : step.renames)
            if (l.by == r.by->name && l.name == r.name) order << r.name;
    if (order.size() != step.renames.size() || lines.isEmpty()) return {};
    const QString last = lines.last().name;
    const QString groupId = chat->conversationId();
    if (titleOf(chat) != last + "(3)" || rowData(client, groupId, FMConversationListModel::NameRole).toString() != last)
        return {};
    return order.join('|') + " / " + last;
}

// Renames the group in the chat's settings panel (opened from the title bar
// unless it still is; a name has at most 16 characters).
void renameFrom(JXChatViewController* chat, const QString& name) {
    FMChatSettingViewController* panel = FMChatSettingViewController::panelOf(chat->baseView());
    if (!panel || !panel->isOpen() || !waitUntil([&] { return !panel->isSliding(); }, kStepMs) || !panel->isOpen())
        panel = openSettings(chat);
    ASSERT_TRUE(panel);
    ASSERT_NO_FATAL_FAILURE(renameIn(panel, name));
}

// This client's part of step `n`: its rename when it makes one, then what
// its chat shows once the step settled (empty when it did not).
QString takePart(DemoClient& client, JXChatViewController* chat, int n) {
    const Step& step = steps().at(n);
    for (const Rename& r : step.renames)
        if (r.by->userId == client.me().userId) renameFrom(chat, r.name);
    QString shown;
    waitUntil([&] { return !(shown = settled(client, chat, step)).isEmpty(); }, 4 * kStepMs);
    // Once nothing more is out, it still holds.
    waitUntil([] { return FMHTTPTransport::requestsInFlight() == 0; }, kStepMs);
    if (settled(client, chat, step) != shown) shown.clear();
    if (shown.isEmpty()) {
        QStringList lines;
        for (const Line& l : renameLines(chat)) lines << l.by + " -> " + l.name;
        ADD_FAILURE() << client.me().name.toStdString() << " step " << n << ": title " << titleOf(chat).toStdString()
                      << ", lines " << lines.join("; ").toStdString();
    }
    return shown;
}

// --- Demo Two and Demo Three ---------------------------------------------------------

void member(const DemoAccount& who, const QString& api) {
    DemoClient client(who);
    client.launch(api);
    ASSERT_NO_FATAL_FAILURE(client.signInThroughTheLoginWindow());
    tell("READY");
    ASSERT_TRUE(waitUntil([] { return heard("in-group"); }, 8 * kStepMs));
    JXChatViewController* chat = openDemoGroup(client);
    ASSERT_TRUE(chat);
    ASSERT_TRUE(waitUntil([&] { return titleOf(chat) == kGroup + "(3)"; }, kStepMs)) << titleOf(chat).toStdString();
    tell("SAW-in-group");
    for (int n = 0; n < steps().size(); ++n) {
        const QByteArray word = "step-" + QByteArray::number(n);
        ASSERT_TRUE(waitUntil([&] { return heard(word); }, 8 * kStepMs)) << word.constData();
        const QString shown = takePart(client, chat, n);
        tell("SHOWN-" + QByteArray::number(n) + " " + shown.toUtf8() + " END");
        tell("SAW-" + word);
    }
    client.shoot(client.app->window(), "renames-" + who.userId);
}

QString shownBy(Acting& peer, QByteArray& log, int n) {
    peer.said("");
    const auto match = QRegularExpression("QUIB-PEER-SHOWN-" + QString::number(n) + " (.*) END")
                           .match(QString::fromUtf8(log));
    return match.hasMatch() ? match.captured(1) : QString();
}

bool ended(QProcess& peer, QByteArray& log) {
    const bool done = waitUntil([&] { return peer.state() == QProcess::NotRunning; }, 4 * kStepMs);
    stop(peer);
    log += peer.readAll();
    EXPECT_TRUE(done) << "a peer finished in time\n" << log.toStdString();
    EXPECT_EQ(peer.exitCode(), 0) << "a peer saw every step\n" << log.toStdString();
    return done && peer.exitCode() == 0;
}

} // namespace

TEST(RenamesClients, ARenamerAloneSeesHerOwnLine) {
    QProcess server;
    const QString api = startServer(server);
    ASSERT_FALSE(api.isEmpty()) << "the test server started";
    struct Case {
        const DemoAccount* who;
        QString name;
    };
    const Case cases[] = {{&kOne, "The owner's own"}, {&kTwo, "A member's own"}};
    QString current = kGroup;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who->name.toStdString());
        DemoClient client(*c.who);
        client.launch(api);
        ASSERT_NO_FATAL_FAILURE(client.signInThroughTheLoginWindow());
        const QString groupId = client.groupNamed(current);
        ASSERT_FALSE(groupId.isEmpty()) << "the group is listed as " << current.toStdString();
        JXChatViewController* chat = client.open(groupId);
        ASSERT_TRUE(chat);
        ASSERT_NO_FATAL_FAILURE(renameFrom(chat, c.name));
        const auto mine = [&] {
            const QList<Line> lines = renameLines(chat);
            return !lines.isEmpty() && lines.last().by == c.who->name && lines.last().name == c.name;
        };
        EXPECT_TRUE(waitUntil([&] {
            return mine() && titleOf(chat) == c.name + "(2)" &&
                   rowData(client, groupId, FMConversationListModel::NameRole).toString() == c.name;
        }, 2 * kStepMs)) << "her own line last, under her name: title " << titleOf(chat).toStdString() << ", line "
                         << mine();
        client.shoot(client.app->window(), "renamed-alone-" + c.who->userId);
        signOut(client);
        current = c.name;
    }
    stop(server);
}

TEST(RenamesClients, EachOwnRenameAndTwoAtOnceShowOnEveryScreenInTheServicesOrder) {
    const QString role = qEnvironmentVariable(kRoleVariable);
    if (!role.isEmpty()) {
        member(role.section(',', 0, 0) == "2" ? kTwo : kThree, role.section(',', 1));
        return;
    }
    QProcess server;
    const QString api = startServer(server);
    ASSERT_FALSE(api.isEmpty()) << "the test server started";
    QProcess two, three;
    startPeer(two, kRoleVariable, "2", api, kSelf);
    startPeer(three, kRoleVariable, "3", api, kSelf);
    ASSERT_TRUE(two.waitForStarted(5000) && three.waitForStarted(5000));
    QByteArray twoLog, threeLog;
    {
        DemoClient one(kOne);
        one.launch(api);
        ASSERT_NO_FATAL_FAILURE(one.signInThroughTheLoginWindow());
        Acting withTwo(two, twoLog), withThree(three, threeLog);
        ASSERT_TRUE(waitUntil([&] {
            return (withTwo.said("READY") && withThree.said("READY")) || two.state() == QProcess::NotRunning ||
                   three.state() == QProcess::NotRunning;
        }, 6 * kStepMs));
        ASSERT_TRUE(withTwo.said("READY") && withThree.said("READY")) << twoLog.toStdString() << threeLog.toStdString();
        JXChatViewController* chat = openDemoGroup(one);
        ASSERT_TRUE(chat);
        // Demo Three invited from the panel's add head.
        FMChatSettingViewController* panel = openSettings(chat);
        ASSERT_TRUE(panel);
        clickPanelRow(panel, EventInvite);
        ASSERT_NO_FATAL_FAILURE(pickInShownPicker(one, kThree.userId));
        ASSERT_TRUE(waitUntil([&] { return titleOf(chat) == kGroup + "(3)"; }, 2 * kStepMs)) << titleOf(chat).toStdString();
        for (Acting* peer : {&withTwo, &withThree}) peer->told("in-group");

        for (int n = 0; n < steps().size(); ++n) {
            SCOPED_TRACE(n);
            const QByteArray word = "step-" + QByteArray::number(n);
            // Told first, so the peers' renames and this one's go at once.
            for (QProcess* peer : {&two, &three}) {
                peer->write(word + "\n");
                peer->waitForBytesWritten(1000);
            }
            const QString mine = takePart(one, chat, n);
            for (Acting* peer : {&withTwo, &withThree})
                ASSERT_TRUE(waitUntil([&] { return peer->said("SAW-" + word); }, 6 * kStepMs))
                    << twoLog.toStdString() << threeLog.toStdString();
            EXPECT_FALSE(mine.isEmpty());
            EXPECT_EQ(shownBy(withTwo, twoLog, n), mine) << "Demo Two's screen against Demo One's";
            EXPECT_EQ(shownBy(withThree, threeLog, n), mine) << "Demo Three's screen against Demo One's";
        }
        one.shoot(one.app->window(), "renames-" + kOne.userId);
    }
    EXPECT_TRUE(ended(two, twoLog));
    EXPECT_TRUE(ended(three, threeLog));
    stop(server);
}
