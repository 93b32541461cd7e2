// How a group's records reach a member, on every road, with a hostile member
// among them: three clients against the test server program in demo mode,
// each walk a table whose rows differ in what they vary (who acts, which
// road, how the service answers) and in the interface language.
//
// Demo One (this process, the owner) invites Demo Three into the demo group
// through the chat's settings panel; Demo Two and Demo Three (this program
// again, QUIB_GROUPROADS names the role and the API address, one profile for
// all of each one's sign-ins) are plain members. Every step is checked on
// the screen it shows on, without reopening anything.
//
// The hostile member writes group events straight onto his own IM
// connection, past his screens, as any client could: the IM server relays
// them into the room with him as their sender, but the service made none of
// them.
//
// The walks: her return after a removal (the group pull at her sign-in
// brings it, whoever added her back); her removal forged while she is
// signed out, however the service answers her question about it; her
// removal forged and dated before her return, live and pulled; her arrival
// forged or replayed while she is out; a member's genuine rename racing a
// forged one while the service's answers are held.
#include "GroupPanel.h"

#include "foundation/FMNotificationCenter.h"
#include "foundation/FMNotificationNames.h"
#include "im/JXPacket.h"
#include "im/Message.pb.h"
#include "storage/FMWaitingQuestions.h"
#include "ui/kit/FMKit.h"

#include <QDateTime>
#include <QTcpSocket>

#include <optional>
#include <tuple>

using namespace democlients;

namespace {

constexpr char kRoleVariable[] = "QUIB_GROUPROADS";
const QString kGroup = QStringLiteral("Demo group");
const QString kRoomGet = QStringLiteral("room/get");

QString L(const char* key) { return FMKit::localized(QString::fromUtf8(key)); }

// A text of the walk in the row's language.
QString say(const char* language, const char* english, const char* chinese) {
    return QString::fromUtf8(QByteArray(language) == "zh" ? chinese : english);
}

QString currentTest() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return QString::fromStdString(std::string(info->test_suite_name()) + "." + info->name());
}

int statusOf(const QString& groupId) {
    const auto row = FDBModel::FDB_read<FMUserModel>(groupId);
    return row ? row->groupStatus : -1;
}

QString preview(DemoClient& client, const QString& groupId) {
    return rowData(client, groupId, FMConversationListModel::LastMessageRole).toString();
}

// What the store holds of the group, nothing opened: a text of `from`'s, or
// a line `says` matches (`from` empty).
bool stored(const QString& groupId, const QString& from, const std::function<bool(const QString&)>& says) {
    const auto held = FDBServer::fetchMessageListWithUser(groupId, 0, 200);
    return std::any_of(held.begin(), held.end(), [&](const auto& m) {
        return m && (from.isEmpty() ? m->typeValue() == 10 : m->typeValue() == 1 && m->fromUserId() == from) &&
               says(m->content);
    });
}
std::function<bool(const QString&)> is(const QString& text) {
    return [text](const QString& c) { return c == text; };
}

int linesWhere(JXChatViewController* chat, const std::function<bool(const QString&)>& says) {
    const auto rows = rowsOf(chat);
    return int(std::count_if(rows.begin(), rows.end(), [&](const Row& r) { return r.type == 10 && says(r.content); }));
}

// "<by> removed you from the group", as her screen words it.
QString removedMe(const DemoAccount& by) { return L("JX_OutOfTheGroup").replace(QStringLiteral("%@"), by.name); }
// Another member's removal of `whom` by `by`.
std::function<bool(const QString&)> kicked(const DemoAccount& by, const DemoAccount& whom) {
    return [&by, &whom](const QString& line) {
        return line.startsWith(by.name) && line.contains(L("JXMessageObject_KickOut")) && line.endsWith(whom.name);
    };
}
// An invitation line of `by`'s (whom it names aside: her own name may read
// as her nickname on her screen).
std::function<bool(const QString&)> invitedBy(const DemoAccount& by) {
    return [&by](const QString& line) { return line.startsWith(by.name) && line.contains(L("JXMessageObject_InterFriend")); };
}

void writeAndSend(JXChatViewController* chat, const QString& words) {
    ASSERT_NO_FATAL_FAILURE(DemoClient::write(chat, words));
    ASSERT_TRUE(waitUntil([&] { return sentByMe(chat, words); }, 2 * kStepMs)) << "the server took it";
}

bool idle() { return waitUntil([] { return FMHTTPTransport::requestsInFlight() == 0; }, 2 * kStepMs); }

int requestsOf(const QString& api, const QString& action, const DemoAccount& who) {
    return serverControl(api, "test/requestCount", {{"action", action}, {"userId", who.userId}})
        .value("count")
        .toInt(-1);
}

// What waits in this client's store for the service's word about the group.
QList<FMWaitingQuestions::Waiting> waitingAbout(FMWaitingQuestions::Kind kind, const QString& groupId) {
    return FMWaitingQuestions::waiting(kind, groupId);
}

// --- the hostile member's own writes -----------------------------------------------

// A group record as a client writes it on its IM connection: into the room
// (the frame's receiver), naming the member `toUserId`.
struct Forged {
    int type = 0;
    QString toUserId, toUserName, content, fileName;
    // A replay's: the genuine record's id, sender and time.
    QString messageId, fromUserId, fromUserName;
    qint64 timeMs = 0;
};

// Written straight onto this client's own IM connection, outside its
// screens and its own checks; true once the bytes left.
bool sendRaw(DemoClient& client, const QString& groupId, const Forged& f) {
    const auto im = client.app->session() ? client.app->session()->im() : nullptr;
    QTcpSocket* socket = im ? im->findChild<QTcpSocket*>() : nullptr;
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) return false;
    const DemoAccount& me = client.me();
    Message::ChatMessage m;
    Message::MessageHead* head = m.mutable_messagehead();
    head->set_from((me.userId + QStringLiteral("/pc")).toStdString());
    head->set_to(groupId.toStdString());
    head->set_messageid((f.messageId.isEmpty() ? JXXMPP::getMessageId() : f.messageId).toStdString());
    head->set_chattype(2);
    m.set_fromuserid((f.fromUserId.isEmpty() ? me.userId : f.fromUserId).toStdString());
    m.set_fromusername((f.fromUserName.isEmpty() ? me.name : f.fromUserName).toStdString());
    if (!f.toUserId.isEmpty()) m.set_touserid(f.toUserId.toStdString());
    if (!f.toUserName.isEmpty()) m.set_tousername(f.toUserName.toStdString());
    m.set_objectid(groupId.toStdString());
    if (!f.fileName.isEmpty()) m.set_filename(f.fileName.toStdString());
    if (!f.content.isEmpty()) m.set_content(f.content.toStdString());
    m.set_type(f.type);
    m.set_timesend(f.timeMs > 0 ? f.timeMs : QDateTime::currentMSecsSinceEpoch());
    const std::string body = m.SerializeAsString();
    socket->write(im->getWriteDataWithCmd(JXPacketCmdChat, QByteArray(body.data(), qsizetype(body.size()))));
    return waitUntil([&] { return socket->bytesToWrite() == 0; }, kStepMs);
}

QString roomIdOf(const QString& groupId) {
    const auto row = JXUserObject::sharedInstance()->getUserById(groupId);
    return row ? row->roomId : QString();
}

// The newest line of the chat `says` matches, as stored.
std::shared_ptr<JXMessageObject> lastLine(JXChatViewController* chat,
                                          const std::function<bool(const QString&)>& says) {
    std::shared_ptr<JXMessageObject> found;
    FMChatHistoryModel* model = chat->viewModel()->history();
    for (int r = 0; r < model->rowCount(); ++r)
        if (const auto m = model->messageAt(r); m && m->typeValue() == 10 && says(m->content)) found = m;
    return found;
}

// --- the walk's parts -----------------------------------------------------------------

// One sign-in of a peer, in the row's language; `again`: with what its last
// sign-out kept.
struct Visit {
    explicit Visit(const DemoAccount& who) : client(who) {}
    DemoClient client;
    int pulls = 0; // the group pull's answers
    FMSubscription counting;
    QString groupId;
    JXChatViewController* chat = nullptr;
};

void signIn(Visit& v, const QString& api, const char* language, bool again) {
    v.counting = FMNotificationCenter::defaultCenter().addObserver(
        FMNotificationNames::xmppAllMsgNotifaction, [&v](const FMNotificationInfo&) { ++v.pulls; });
    v.client.launch(api, QString::fromLatin1(language));
    if (again) restoreDefaults();
    ASSERT_NO_FATAL_FAILURE(v.client.signInThroughTheLoginWindow());
    if (again) {
        v.groupId = v.client.groupNamed(kGroup, 4 * kStepMs);
        ASSERT_FALSE(v.groupId.isEmpty()) << "the group stays listed";
    }
}

// The group listed once she is in, its chat opened by a click.
void openGroup(Visit& v) {
    if (v.groupId.isEmpty()) v.groupId = v.client.groupNamed(kGroup, 4 * kStepMs);
    ASSERT_FALSE(v.groupId.isEmpty()) << "the group is listed";
    v.chat = v.client.open(v.groupId);
    ASSERT_TRUE(v.chat);
}

// Invited: her group, its chat open, hers.
void joined(Visit& v) {
    ASSERT_NO_FATAL_FAILURE(openGroup(v));
    ASSERT_TRUE(waitUntil([&] { return statusOf(v.groupId) == FMGroupStatusMember && v.chat->viewModel()->canSend(); },
                          2 * kStepMs))
        << "the group is hers; status " << statusOf(v.groupId);
}

// Removed by One while her chat is open: the removal's line, the group no longer hers.
void sawRemoval(Visit& v) {
    EXPECT_TRUE(waitUntil([&] {
        return statusOf(v.groupId) == FMGroupStatusNotMember &&
               linesWhere(v.chat, [](const QString& l) { return l == removedMe(kOne); }) == 1;
    }, 2 * kStepMs)) << "her removal; status " << statusOf(v.groupId);
    EXPECT_TRUE(waitUntil([&] { return preview(v.client, v.groupId) == removedMe(kOne); }, kStepMs))
        << preview(v.client, v.groupId).toStdString();
}

// Her membership's question, to tell what stopped a step: how often she
// asked the service, what waits for its word, what is kept.
std::string membershipOn(const QString& api, Visit& v) {
    return QStringLiteral("asked room/get %1 times, %2 waiting on her membership")
        .arg(requestsOf(api, kRoomGet, v.client.me()))
        .arg(waitingAbout(FMWaitingQuestions::Kind::Membership, v.groupId).size())
        .toStdString();
}

void waitFor(const QByteArray& word) { ASSERT_TRUE(waitUntil([&] { return heard(word); }, 16 * kStepMs)) << word.constData(); }

// This program's side as Demo One: the server, her sign-in with the group's
// chat open, and the two peers started and signed in.
class Walk {
public:
    explicit Walk(const char* language) : language(language) {}
    ~Walk() {
        stop(twoProcess);
        stop(threeProcess);
        one.reset();
        stop(server);
    }

    void start() {
        api = startServer(server);
        ASSERT_FALSE(api.isEmpty()) << "the test server started";
        startPeer(twoProcess, kRoleVariable, "2", api, currentTest());
        startPeer(threeProcess, kRoleVariable, "3", api, currentTest());
        ASSERT_TRUE(twoProcess.waitForStarted(5000) && threeProcess.waitForStarted(5000));
        one.emplace(kOne);
        one->launch(api, QString::fromLatin1(language));
        ASSERT_NO_FATAL_FAILURE(one->signInThroughTheLoginWindow());
        chat = openDemoGroup(*one);
        ASSERT_TRUE(chat);
        ASSERT_TRUE(waitUntil([&] {
            return (two.said("READY") && three.said("READY")) || twoProcess.state() == QProcess::NotRunning ||
                   threeProcess.state() == QProcess::NotRunning;
        }, 6 * kStepMs));
        ASSERT_TRUE(two.said("READY") && three.said("READY")) << twoLog.toStdString() << threeLog.toStdString();
    }

    // Three invited through the panel, her chat open.
    void invitesThree() {
        ASSERT_NO_FATAL_FAILURE(changeMembers(*one, chat, EventInvite, kThree, 3));
        three.told("invited");
    }

    // Both peers ended, each having seen what it was told.
    void finish() {
        for (auto [process, log, who] : {std::tuple{&twoProcess, &twoLog, "Demo Two"},
                                         std::tuple{&threeProcess, &threeLog, "Demo Three"}}) {
            const bool done = waitUntil([&] { return process->state() == QProcess::NotRunning; }, 4 * kStepMs);
            stop(*process);
            *log += process->readAll();
            EXPECT_TRUE(done) << who << " finished in time\n" << log->toStdString();
            EXPECT_EQ(process->exitCode(), 0) << who << " saw what she was told\n" << log->toStdString();
        }
    }

    const char* language;
    QProcess server;
    QString api;
    std::optional<DemoClient> one;
    JXChatViewController* chat = nullptr;
    QProcess twoProcess, threeProcess;
    QByteArray twoLog, threeLog;
    Acting two{twoProcess, twoLog}, three{threeProcess, threeLog};
};

// This process as Two or Three when its role names one (it then plays that
// part of the row's walk and answers true).
template <class R>
bool playedAsPeer(void (*two)(const QString&, const R&), void (*three)(const QString&, const R&), const R& row) {
    const QString role = qEnvironmentVariable(kRoleVariable);
    if (role.isEmpty()) return false;
    (role.section(',', 0, 0) == "2" ? two : three)(role.section(',', 1), row);
    return true;
}

// A peer's start: signed in, and Two with the group's chat open.
void peerReady(Visit& v, const QString& api, const char* language) {
    ASSERT_NO_FATAL_FAILURE(signIn(v, api, language, false));
    if (v.client.me().userId == kTwo.userId) {
        ASSERT_NO_FATAL_FAILURE(openGroup(v));
    }
    tell("READY");
}

// Once nothing is out: the group is hers, and her text `words` is sent.
void stillHers(Visit& v, const QString& words) {
    ASSERT_TRUE(idle());
    EXPECT_EQ(statusOf(v.groupId), FMGroupStatusMember);
    ASSERT_TRUE(v.chat->viewModel()->canSend()) << "the group is hers";
    ASSERT_NO_FATAL_FAILURE(writeAndSend(v.chat, words));
}

// Three's first sign-in: ready, then invited and in.
void invitedIn(Visit& v, const QString& api, const char* language) {
    ASSERT_NO_FATAL_FAILURE(peerReady(v, api, language));
    ASSERT_NO_FATAL_FAILURE(waitFor("invited"));
    ASSERT_NO_FATAL_FAILURE(joined(v));
}

// ===========================================================================================
// 1. A return: removed (online, or signed out), added back by One or by Two
// while she is signed out; Two writes. At her sign-in her row and her chat
// show the return and Two's text, nothing written while she was out, and the
// group is hers.

struct ReturnRow {
    const char* name;
    const char* language;
    const DemoAccount* addsBack;
    bool removedOnline; // else removed while signed out
};
void PrintTo(const ReturnRow& r, std::ostream* os) { *os << r.name; }
const ReturnRow kReturnRows[] = {
    {"OneAddsBackAfterARemovalSheSaw_en", "en", &kOne, true},
    {"TwoAddsBackAfterARemovalSheSaw_zh", "zh", &kTwo, true},
    {"RemovedAndAddedBackWhileSignedOut_zh", "zh", &kOne, false},
};

QString gapText(const ReturnRow& r) { return say(r.language, "Written while Three was out", "三号不在时写的话"); }
QString backText(const ReturnRow& r) { return say(r.language, "Written once Three was back", "三号回来后写的话"); }
QString herText(const ReturnRow& r) { return say(r.language, "Three writes again", "三号又说话了"); }

void returnTwo(const QString& api, const ReturnRow& row) {
    Visit v(kTwo);
    ASSERT_NO_FATAL_FAILURE(peerReady(v, api, row.language));
    if (row.addsBack == &kTwo) {
        ASSERT_NO_FATAL_FAILURE(waitFor("add-back"));
        ASSERT_NO_FATAL_FAILURE(changeMembers(v.client, v.chat, EventInvite, kThree, 3));
        tell("SAW-add-back");
    }
    ASSERT_NO_FATAL_FAILURE(waitFor("write"));
    ASSERT_NO_FATAL_FAILURE(writeAndSend(v.chat, backText(row)));
    tell("SAW-write");
    ASSERT_NO_FATAL_FAILURE(waitFor("look"));
    EXPECT_TRUE(waitUntil([&] { return hasText(v.chat, kThree.userId, herText(row)); }, 2 * kStepMs))
        << "her text reached Two";
    tell("SAW-look");
}

void returnThree(const QString& api, const ReturnRow& row) {
    {
        Visit v(kThree);
        ASSERT_NO_FATAL_FAILURE(invitedIn(v, api, row.language));
        tell("SAW-invited");
        if (row.removedOnline) {
            ASSERT_NO_FATAL_FAILURE(waitFor("removed"));
            ASSERT_NO_FATAL_FAILURE(sawRemoval(v));
            ASSERT_TRUE(idle());
            signOut(v.client);
            tell("SAW-removed");
        } else {
            ASSERT_NO_FATAL_FAILURE(waitFor("sign-out"));
            ASSERT_TRUE(idle());
            signOut(v.client);
            tell("SAW-sign-out");
        }
    }
    ASSERT_NO_FATAL_FAILURE(waitFor("come"));
    Visit v(kThree);
    ASSERT_NO_FATAL_FAILURE(signIn(v, api, row.language, true));
    // At the sign-in, nothing opened: her return and Two's text are kept,
    // her row ends on his text.
    EXPECT_TRUE(waitUntil([&] {
        return statusOf(v.groupId) == FMGroupStatusMember && stored(v.groupId, kTwo.userId, is(backText(row))) &&
               stored(v.groupId, QString(), invitedBy(*row.addsBack)) &&
               preview(v.client, v.groupId).contains(backText(row));
    }, 4 * kStepMs)) << "her row at the sign-in: " << preview(v.client, v.groupId).toStdString() << ", status "
                     << statusOf(v.groupId) << ", Two's text kept " << stored(v.groupId, kTwo.userId, is(backText(row)));
    ASSERT_NO_FATAL_FAILURE(openGroup(v));
    EXPECT_TRUE(waitUntil([&] {
        return linesWhere(v.chat, invitedBy(*row.addsBack)) >= (row.addsBack == &kOne ? 2 : 1) &&
               hasText(v.chat, kTwo.userId, backText(row));
    }, 2 * kStepMs)) << "the return's line and Two's text";
    ASSERT_NO_FATAL_FAILURE(stillHers(v, herText(row)));
    EXPECT_FALSE(hasText(v.chat, kOne.userId, gapText(row))) << "nothing written while she was out";
    v.client.shoot(v.client.app->window(), QStringLiteral("group-roads-return-%1").arg(row.name));
    tell("SAW-come");
}

class GroupReturnClients : public ::testing::TestWithParam<ReturnRow> {};

TEST_P(GroupReturnClients, HerReturnAndWhatFollowedShowAtTheSignInAndTheGroupIsHers) {
    const ReturnRow& row = GetParam();
    if (playedAsPeer(returnTwo, returnThree, row)) return;
    Walk w(row.language);
    ASSERT_NO_FATAL_FAILURE(w.start());
    ASSERT_NO_FATAL_FAILURE(w.invitesThree());
    if (row.removedOnline) {
        ASSERT_NO_FATAL_FAILURE(changeMembers(*w.one, w.chat, EventRemoveMembers, kThree, 2));
        w.three.told("removed");
    } else {
        w.three.told("sign-out");
        ASSERT_NO_FATAL_FAILURE(changeMembers(*w.one, w.chat, EventRemoveMembers, kThree, 2));
    }
    ASSERT_NO_FATAL_FAILURE(writeAndSend(w.chat, gapText(row)));
    if (row.addsBack == &kOne) ASSERT_NO_FATAL_FAILURE(changeMembers(*w.one, w.chat, EventInvite, kThree, 3));
    else w.two.told("add-back");
    w.two.told("write");
    EXPECT_TRUE(waitUntil([&] { return hasText(w.chat, kTwo.userId, backText(row)); }, 2 * kStepMs));
    w.three.told("come");
    EXPECT_TRUE(waitUntil([&] { return hasText(w.chat, kThree.userId, herText(row)); }, 2 * kStepMs))
        << "her text reached One";
    w.two.told("look");
    w.finish();
}

INSTANTIATE_TEST_SUITE_P(Rows, GroupReturnClients, ::testing::ValuesIn(kReturnRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ===========================================================================================
// 2. A removal Two forges while Three is signed out; then One and Two write.
// At her sign-in: no removal line anywhere, the group stays hers, and the
// texts written after the forged removal show at that sign-in, however the
// service answers her question: at once, late, or busy first.

enum class Answer { AtOnce, Late, BusyFirst };
struct ForgedRemovalRow {
    const char* name;
    const char* language;
    Answer answer;
};
void PrintTo(const ForgedRemovalRow& r, std::ostream* os) { *os << r.name; }
const ForgedRemovalRow kForgedRemovalRows[] = {
    {"AnsweredAtOnce_en", "en", Answer::AtOnce},
    {"AnsweredLate_zh", "zh", Answer::Late},
    {"BusyThenAnswered_en", "en", Answer::BusyFirst},
    {"AnsweredAtOnce_zh", "zh", Answer::AtOnce},
};

QString twoAfter(const ForgedRemovalRow& r) { return say(r.language, "Two writes after it", "二号随后写的"); }
QString oneAfter(const ForgedRemovalRow& r) { return say(r.language, "One writes after it", "一号随后写的"); }
QString stillHere(const ForgedRemovalRow& r) { return say(r.language, "Three is still here", "三号还在"); }

void forgedRemovalTwo(const QString& api, const ForgedRemovalRow& row) {
    Visit v(kTwo);
    ASSERT_NO_FATAL_FAILURE(peerReady(v, api, row.language));
    ASSERT_NO_FATAL_FAILURE(waitFor("forge"));
    Forged f;
    f.type = 904;
    f.toUserId = kThree.userId;
    f.toUserName = kThree.name;
    ASSERT_TRUE(sendRaw(v.client, v.groupId, f)) << "the forged removal left";
    ASSERT_NO_FATAL_FAILURE(writeAndSend(v.chat, twoAfter(row)));
    tell("SAW-forge");
    ASSERT_NO_FATAL_FAILURE(waitFor("look"));
    EXPECT_TRUE(waitUntil([&] { return hasText(v.chat, kThree.userId, stillHere(row)); }, 2 * kStepMs));
    EXPECT_EQ(linesWhere(v.chat, kicked(kTwo, kThree)), 0) << "no removal line on Two's screen";
    tell("SAW-look");
}

void forgedRemovalThree(const QString& api, const ForgedRemovalRow& row) {
    {
        Visit v(kThree);
        ASSERT_NO_FATAL_FAILURE(invitedIn(v, api, row.language));
        ASSERT_TRUE(idle());
        signOut(v.client);
        tell("SAW-invited");
    }
    ASSERT_NO_FATAL_FAILURE(waitFor("come"));
    Visit v(kThree);
    ASSERT_NO_FATAL_FAILURE(signIn(v, api, row.language, true));
    ASSERT_TRUE(waitUntil([&] { return v.pulls > 0; }, 4 * kStepMs)) << "the group was pulled";
    tell("PULLED");
    ASSERT_NO_FATAL_FAILURE(waitFor("answered"));
    // Nothing opened: the texts are kept, her row ends on One's, the last one written.
    EXPECT_TRUE(waitUntil([&] {
        return stored(v.groupId, kTwo.userId, is(twoAfter(row))) && stored(v.groupId, kOne.userId, is(oneAfter(row))) &&
               preview(v.client, v.groupId).contains(oneAfter(row));
    }, 4 * kStepMs)) << "her row at the sign-in: " << preview(v.client, v.groupId).toStdString() << "; "
                     << membershipOn(api, v);
    ASSERT_NO_FATAL_FAILURE(openGroup(v));
    EXPECT_TRUE(waitUntil([&] {
        return hasText(v.chat, kTwo.userId, twoAfter(row)) && hasText(v.chat, kOne.userId, oneAfter(row));
    }, 2 * kStepMs)) << "the texts written after the forged removal; " << membershipOn(api, v);
    ASSERT_NO_FATAL_FAILURE(stillHers(v, stillHere(row)));
    EXPECT_EQ(linesWhere(v.chat, [](const QString& l) { return l == removedMe(kTwo); }), 0) << "no removal line";
    EXPECT_NE(preview(v.client, v.groupId), removedMe(kTwo));
    v.client.shoot(v.client.app->window(), QStringLiteral("group-roads-forged-removal-%1").arg(row.name));
    tell("SAW-answered");
}

class ForgedRemovalClients : public ::testing::TestWithParam<ForgedRemovalRow> {};

TEST_P(ForgedRemovalClients, AMembersForgedRemovalLeavesTheGroupHersAndWhatFollowedShowsAtHerSignIn) {
    const ForgedRemovalRow& row = GetParam();
    if (playedAsPeer(forgedRemovalTwo, forgedRemovalThree, row)) return;
    Walk w(row.language);
    ASSERT_NO_FATAL_FAILURE(w.start());
    ASSERT_NO_FATAL_FAILURE(w.invitesThree());
    w.two.told("forge");
    ASSERT_TRUE(waitUntil([&] { return hasText(w.chat, kTwo.userId, twoAfter(row)); }, 2 * kStepMs));
    ASSERT_NO_FATAL_FAILURE(writeAndSend(w.chat, oneAfter(row)));
    EXPECT_EQ(linesWhere(w.chat, kicked(kTwo, kThree)), 0) << "no removal line on One's screen";

    if (row.answer == Answer::Late) serverControl(w.api, "test/holdReplies", {{"action", kRoomGet}, {"on", "1"}});
    if (row.answer == Answer::BusyFirst)
        serverControl(w.api, "test/roomGetBusy", {{"userId", kThree.userId}, {"on", "1"}});
    w.threeProcess.write("come\n");
    ASSERT_TRUE(waitUntil([&] { return w.three.said("PULLED") || w.threeProcess.state() == QProcess::NotRunning; },
                          8 * kStepMs)) << w.threeLog.toStdString();
    if (row.answer == Answer::Late) {
        // Her question is out, its answer held while what it decides waits.
        EXPECT_TRUE(waitUntil([&] {
            return serverControl(w.api, "test/holdReplies", {{"action", kRoomGet}, {"on", "1"}}).value("held").toInt() > 0;
        }, 2 * kStepMs)) << "she asked the service";
        serverControl(w.api, "test/holdReplies", {{"action", kRoomGet}, {"on", "0"}});
        EXPECT_GE(serverControl(w.api, "test/releaseHeldReplies", {{"action", kRoomGet}}).value("released").toInt(), 1);
    }
    if (row.answer == Answer::BusyFirst) {
        EXPECT_TRUE(waitUntil([&] {
            return serverControl(w.api, "test/roomGetBusy", {{"userId", kThree.userId}, {"on", "1"}})
                       .value("busyAnswered")
                       .toInt() > 0;
        }, 2 * kStepMs)) << "her question was answered busy";
        serverControl(w.api, "test/roomGetBusy", {{"userId", kThree.userId}, {"on", "0"}});
    }
    w.three.told("answered");
    EXPECT_TRUE(waitUntil([&] { return hasText(w.chat, kThree.userId, stillHere(row)); }, 2 * kStepMs))
        << "her text reached One";
    w.two.told("look");
    EXPECT_EQ(linesWhere(w.chat, kicked(kTwo, kThree)), 0) << "no removal line on One's screen";
    w.finish();
}

INSTANTIATE_TEST_SUITE_P(Rows, ForgedRemovalClients, ::testing::ValuesIn(kForgedRemovalRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ===========================================================================================
// 3. After a genuine removal and return, Two forges her removal dated
// before she was back (while she was out, or before her removal, while she
// was in): live while she is online, or pulled at her sign-in. No line, her
// row's last line as it was, the group hers.

// When the forged removal says it happened, as Two's screen dates her
// genuine removal and return.
enum class Dated {
    WhileSheWasOut,   // halfway between her removal and her return
    BeforeHerRemoval, // a second before her removal, while she was still in
};
struct EarlyRemovalRow {
    const char* name;
    const char* language;
    bool live; // else she is signed out, and her sign-in's pull brings it
    Dated dated;
};
void PrintTo(const EarlyRemovalRow& r, std::ostream* os) { *os << r.name; }
const EarlyRemovalRow kEarlyRemovalRows[] = {
    {"LiveDatedWhileSheWasOut_en", "en", true, Dated::WhileSheWasOut},
    {"PulledDatedBeforeHerRemoval_zh", "zh", false, Dated::BeforeHerRemoval},
    {"LiveDatedWhileSheWasOut_zh", "zh", true, Dated::WhileSheWasOut},
    {"PulledDatedWhileSheWasOut_en", "en", false, Dated::WhileSheWasOut},
};

void earlyRemovalTwo(const QString& api, const EarlyRemovalRow& row) {
    Visit v(kTwo);
    ASSERT_NO_FATAL_FAILURE(peerReady(v, api, row.language));
    ASSERT_NO_FATAL_FAILURE(waitFor("forge"));
    const auto removal = lastLine(v.chat, kicked(kOne, kThree));
    const auto back = lastLine(v.chat, [](const QString& l) {
        return l.startsWith(kOne.name) && l.contains(L("JXMessageObject_InterFriend")) && l.endsWith(kThree.name);
    });
    ASSERT_TRUE(removal && back) << "Two saw her removal and her return";
    Forged f;
    f.type = 904;
    f.toUserId = kThree.userId;
    f.toUserName = kThree.name;
    const double at = row.dated == Dated::WhileSheWasOut
                          ? (removal->timeSend.toDouble() + back->timeSend.toDouble()) / 2
                          : removal->timeSend.toDouble() - 1;
    f.timeMs = qint64(at * 1000);
    ASSERT_TRUE(sendRaw(v.client, v.groupId, f)) << "the forged removal left";
    tell("SAW-forge");
}

void earlyRemovalThree(const QString& api, const EarlyRemovalRow& row) {
    QString before;
    int asked = 0;
    {
        Visit v(kThree);
        ASSERT_NO_FATAL_FAILURE(invitedIn(v, api, row.language));
        tell("SAW-invited");
        ASSERT_NO_FATAL_FAILURE(waitFor("removed"));
        ASSERT_NO_FATAL_FAILURE(sawRemoval(v));
        tell("SAW-removed");
        ASSERT_NO_FATAL_FAILURE(waitFor("back"));
        EXPECT_TRUE(waitUntil([&] {
            return statusOf(v.groupId) == FMGroupStatusMember && v.chat->viewModel()->canSend() &&
                   linesWhere(v.chat, invitedBy(kOne)) == 2;
        }, 2 * kStepMs)) << "she is back; status " << statusOf(v.groupId);
        ASSERT_TRUE(idle());
        before = preview(v.client, v.groupId);
        asked = requestsOf(api, kRoomGet, kThree);
        if (row.live) {
            tell("SAW-back");
            ASSERT_NO_FATAL_FAILURE(waitFor("look"));
        } else {
            signOut(v.client);
            tell("SAW-back");
            ASSERT_NO_FATAL_FAILURE(waitFor("look"));
            v.chat = nullptr;
        }
        if (row.live) {
            // The service was asked about it and answered.
            EXPECT_TRUE(waitUntil([&] {
                return requestsOf(api, kRoomGet, kThree) > asked && FMHTTPTransport::requestsInFlight() == 0 &&
                       waitingAbout(FMWaitingQuestions::Kind::Membership, v.groupId).isEmpty();
            }, 2 * kStepMs)) << "her question was answered";
            EXPECT_EQ(linesWhere(v.chat, [](const QString& l) { return l == removedMe(kTwo); }), 0) << "no line";
            EXPECT_EQ(preview(v.client, v.groupId), before) << "her row's last line as it was";
            EXPECT_EQ(statusOf(v.groupId), FMGroupStatusMember);
            EXPECT_TRUE(v.chat->viewModel()->canSend()) << "the group stays hers";
            tell("SAW-look");
            return;
        }
    }
    Visit v(kThree);
    ASSERT_NO_FATAL_FAILURE(signIn(v, api, row.language, true));
    // The pull's records are judged before it is told; a question one of
    // them raised is answered once nothing is out and nothing waits.
    EXPECT_TRUE(waitUntil([&] {
        return v.pulls > 0 && FMHTTPTransport::requestsInFlight() == 0 &&
               waitingAbout(FMWaitingQuestions::Kind::Membership, v.groupId).isEmpty();
    }, 4 * kStepMs)) << "the group was pulled and her question answered; " << membershipOn(api, v);
    EXPECT_EQ(preview(v.client, v.groupId), before) << "her row's last line as it was";
    EXPECT_EQ(statusOf(v.groupId), FMGroupStatusMember);
    ASSERT_NO_FATAL_FAILURE(openGroup(v));
    ASSERT_TRUE(idle());
    EXPECT_EQ(linesWhere(v.chat, [](const QString& l) { return l == removedMe(kTwo); }), 0) << "no line";
    EXPECT_TRUE(v.chat->viewModel()->canSend()) << "the group stays hers";
    tell("SAW-look");
}

class EarlyForgedRemovalClients : public ::testing::TestWithParam<EarlyRemovalRow> {};

TEST_P(EarlyForgedRemovalClients, AForgedRemovalDatedBeforeHerReturnTakesNothingFromHer) {
    const EarlyRemovalRow& row = GetParam();
    if (playedAsPeer(earlyRemovalTwo, earlyRemovalThree, row)) return;
    Walk w(row.language);
    ASSERT_NO_FATAL_FAILURE(w.start());
    ASSERT_NO_FATAL_FAILURE(w.invitesThree());
    ASSERT_NO_FATAL_FAILURE(changeMembers(*w.one, w.chat, EventRemoveMembers, kThree, 2));
    w.three.told("removed");
    ASSERT_NO_FATAL_FAILURE(changeMembers(*w.one, w.chat, EventInvite, kThree, 3));
    w.three.told("back");
    w.two.told("forge");
    w.three.told("look");
    EXPECT_EQ(linesWhere(w.chat, kicked(kTwo, kThree)), 0) << "no removal line on One's screen";
    w.finish();
}

INSTANTIATE_TEST_SUITE_P(Rows, EarlyForgedRemovalClients, ::testing::ValuesIn(kEarlyRemovalRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ===========================================================================================
// 4. While she is out (removed), Two writes her arrival into the room: one
// he made up, or the genuine one that first brought her, replayed. Then One
// writes. Neither online nor at her next sign-in does her screen show it or
// anything after it; the group stays not hers.

struct ArrivalRow {
    const char* name;
    const char* language;
    bool replay; // the genuine 907 that brought her in, as it was
};
void PrintTo(const ArrivalRow& r, std::ostream* os) { *os << r.name; }
const ArrivalRow kArrivalRows[] = {
    {"MadeUp_en", "en", false},
    {"GenuineReplayed_zh", "zh", true},
};

QString afterArrival(const ArrivalRow& r) { return say(r.language, "Written after the arrival", "那次加入之后写的"); }

void arrivalTwo(const QString& api, const ArrivalRow& row) {
    Visit v(kTwo);
    ASSERT_NO_FATAL_FAILURE(peerReady(v, api, row.language));
    ASSERT_NO_FATAL_FAILURE(waitFor("forge"));
    Forged f;
    f.type = 907;
    f.toUserId = kThree.userId;
    f.toUserName = kThree.name;
    f.fileName = roomIdOf(v.groupId);
    if (row.replay) {
        const auto genuine = lastLine(v.chat, [](const QString& l) {
            return l.startsWith(kOne.name) && l.contains(L("JXMessageObject_InterFriend")) && l.endsWith(kThree.name);
        });
        ASSERT_TRUE(genuine) << "Two saw her arrival";
        f.messageId = genuine->messageId;
        f.fromUserId = kOne.userId;
        f.fromUserName = kOne.name;
        f.timeMs = qint64(genuine->timeSend.toDouble() * 1000);
    }
    ASSERT_TRUE(sendRaw(v.client, v.groupId, f)) << "the arrival left";
    tell("SAW-forge");
}

void arrivalThree(const QString& api, const ArrivalRow& row) {
    QString before;
    const auto stillOut = [&](Visit& v) {
        ASSERT_TRUE(idle());
        EXPECT_EQ(linesWhere(v.chat, invitedBy(kTwo)), 0) << "no invitation line of Two's";
        EXPECT_EQ(linesWhere(v.chat, invitedBy(kOne)), 1) << "the one invitation that brought her";
        EXPECT_FALSE(hasText(v.chat, kOne.userId, afterArrival(row))) << "nothing written after it";
        EXPECT_EQ(preview(v.client, v.groupId), before) << "her row's last line as it was";
        EXPECT_EQ(statusOf(v.groupId), FMGroupStatusNotMember) << "the group stays not hers";
        EXPECT_FALSE(v.chat->viewModel()->canSend());
    };
    {
        Visit v(kThree);
        ASSERT_NO_FATAL_FAILURE(invitedIn(v, api, row.language));
        tell("SAW-invited");
        ASSERT_NO_FATAL_FAILURE(waitFor("removed"));
        ASSERT_NO_FATAL_FAILURE(sawRemoval(v));
        ASSERT_TRUE(idle());
        before = preview(v.client, v.groupId);
        tell("SAW-removed");
        ASSERT_NO_FATAL_FAILURE(waitFor("look"));
        ASSERT_NO_FATAL_FAILURE(stillOut(v));
        signOut(v.client);
    }
    Visit v(kThree);
    ASSERT_NO_FATAL_FAILURE(signIn(v, api, row.language, true));
    ASSERT_NO_FATAL_FAILURE(openGroup(v));
    ASSERT_NO_FATAL_FAILURE(stillOut(v));
    tell("SAW-look");
}

class ForgedArrivalClients : public ::testing::TestWithParam<ArrivalRow> {};

TEST_P(ForgedArrivalClients, AnArrivalTheServiceDidNotMakeNowLeavesTheGroupNotHers) {
    const ArrivalRow& row = GetParam();
    if (playedAsPeer(arrivalTwo, arrivalThree, row)) return;
    Walk w(row.language);
    ASSERT_NO_FATAL_FAILURE(w.start());
    ASSERT_NO_FATAL_FAILURE(w.invitesThree());
    ASSERT_NO_FATAL_FAILURE(changeMembers(*w.one, w.chat, EventRemoveMembers, kThree, 2));
    w.three.told("removed");
    w.two.told("forge");
    ASSERT_NO_FATAL_FAILURE(writeAndSend(w.chat, afterArrival(row)));
    w.three.told("look");
    w.finish();
}

INSTANTIATE_TEST_SUITE_P(Rows, ForgedArrivalClients, ::testing::ValuesIn(kArrivalRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ===========================================================================================
// 5. Two renames the group through its settings panel (the service makes
// it and tells the room); the service's answer to the members' question
// about it is held, and meanwhile a plain member writes a rename of his own
// into the room. Once the answer is released every screen ends on the
// genuine name with its line, and the forged name shows nowhere.

struct RenameRow {
    const char* name;
    const char* language;
    const DemoAccount* forger;
};
void PrintTo(const RenameRow& r, std::ostream* os) { *os << r.name; }
const RenameRow kRenameRows[] = {
    {"ForgedByThree_en", "en", &kThree},
    {"ForgedByTwo_zh", "zh", &kTwo},
};

QString genuineName(const RenameRow& r) { return say(r.language, "Two's real name", "二号起的名字"); }
QString forgedName(const RenameRow& r) { return say(r.language, "A forged name", "冒充的名字"); }

struct RenameLine {
    QString by, name;
};
QList<RenameLine> renameLines(JXChatViewController* chat) {
    QList<RenameLine> out;
    const QString said = L("JXMessageObject_UpdateRoomName");
    for (const Row& r : rowsOf(chat)) {
        const qsizetype at = r.content.indexOf(said);
        if (r.type == 10 && at >= 0) out << RenameLine{r.content.left(at), r.content.mid(at + said.size())};
    }
    return out;
}

// The chat ends on the genuine name: its line last, the title and the row.
bool onGenuineName(DemoClient& client, JXChatViewController* chat, const RenameRow& row) {
    const auto lines = renameLines(chat);
    return !lines.isEmpty() && lines.last().by == kTwo.name && lines.last().name == genuineName(row) &&
           titleOf(chat) == genuineName(row) + "(3)" &&
           rowData(client, chat->conversationId(), FMConversationListModel::NameRole).toString() == genuineName(row);
}
QString forgedShown(DemoClient& client, JXChatViewController* chat, const RenameRow& row) {
    QStringList shown;
    for (const RenameLine& l : renameLines(chat))
        if (l.name == forgedName(row)) shown << "a line of " + l.by;
    if (titleOf(chat).startsWith(forgedName(row))) shown << "the title";
    if (rowData(client, chat->conversationId(), FMConversationListModel::NameRole).toString() == forgedName(row))
        shown << "the row";
    return shown.join(", ");
}
// A rename to `name` came to this client: it waits for the service's word,
// or shows already.
bool renameCame(DemoClient& client, JXChatViewController* chat, const QString& name) {
    for (const auto& w : waitingAbout(FMWaitingQuestions::Kind::GroupRename, chat->conversationId()))
        if (w.record && w.record->content == name) return true;
    for (const RenameLine& l : renameLines(chat))
        if (l.name == name) return true;
    return titleOf(chat).startsWith(name) ||
           rowData(client, chat->conversationId(), FMConversationListModel::NameRole).toString() == name;
}

// What waits and shows of renames on this client, to tell what stopped a step.
std::string renamesOn(DemoClient& client, JXChatViewController* chat) {
    QStringList out;
    for (const auto& w : waitingAbout(FMWaitingQuestions::Kind::GroupRename, chat->conversationId()))
        if (w.record) out << "waiting " + w.record->content;
    for (const RenameLine& l : renameLines(chat)) out << "line " + l.by + " -> " + l.name;
    out << "title " + titleOf(chat)
        << "row " + rowData(client, chat->conversationId(), FMConversationListModel::NameRole).toString();
    return out.join("; ").toStdString();
}

// Where it ended, once nothing more is out.
void endsOnGenuineName(DemoClient& client, JXChatViewController* chat, const RenameRow& row) {
    EXPECT_TRUE(waitUntil([&] { return onGenuineName(client, chat, row); }, 4 * kStepMs))
        << client.me().name.toStdString() << ": " << renamesOn(client, chat);
    ASSERT_TRUE(idle());
    EXPECT_TRUE(onGenuineName(client, chat, row)) << client.me().name.toStdString() << " still";
    EXPECT_EQ(forgedShown(client, chat, row), QString()) << client.me().name.toStdString();
}

void forgeRename(Visit& v, const RenameRow& row) {
    Forged f;
    f.type = 902;
    f.content = forgedName(row);
    f.fileName = roomIdOf(v.groupId);
    ASSERT_TRUE(sendRaw(v.client, v.groupId, f)) << "the forged rename left";
}

void renamePeer(const DemoAccount& who, const QString& api, const RenameRow& row) {
    Visit v(who);
    ASSERT_NO_FATAL_FAILURE(peerReady(v, api, row.language));
    if (&who == &kThree) {
        ASSERT_NO_FATAL_FAILURE(waitFor("invited"));
        ASSERT_NO_FATAL_FAILURE(joined(v));
        tell("SAW-invited");
    }
    if (&who == &kTwo) {
        // The panel loaded before the service's answers are held.
        ASSERT_NO_FATAL_FAILURE(waitFor("settings"));
        FMChatSettingViewController* panel = settingsOf(v.chat);
        ASSERT_TRUE(panel);
        tell("SAW-settings");
        ASSERT_NO_FATAL_FAILURE(waitFor("rename"));
        ASSERT_NO_FATAL_FAILURE(renameIn(panel, genuineName(row)));
        tell("SAW-rename");
    } else {
        ASSERT_NO_FATAL_FAILURE(waitFor("renamed"));
        EXPECT_TRUE(waitUntil([&] { return renameCame(v.client, v.chat, genuineName(row)); }, 2 * kStepMs))
            << "the genuine rename came: " << renamesOn(v.client, v.chat);
        tell("SAW-renamed");
    }
    if (&who == row.forger) {
        ASSERT_NO_FATAL_FAILURE(waitFor("forge"));
        ASSERT_NO_FATAL_FAILURE(forgeRename(v, row));
        tell("SAW-forge");
    } else {
        ASSERT_NO_FATAL_FAILURE(waitFor("forged"));
        EXPECT_TRUE(waitUntil([&] { return renameCame(v.client, v.chat, forgedName(row)); }, 2 * kStepMs))
            << "the forged rename came: " << renamesOn(v.client, v.chat);
        tell("SAW-forged");
    }
    ASSERT_NO_FATAL_FAILURE(waitFor("look"));
    ASSERT_NO_FATAL_FAILURE(endsOnGenuineName(v.client, v.chat, row));
    v.client.shoot(v.client.app->window(), QStringLiteral("group-roads-rename-%1-%2").arg(row.name, who.userId));
    tell("SAW-look");
}

void renameTwo(const QString& api, const RenameRow& row) { renamePeer(kTwo, api, row); }
void renameThree(const QString& api, const RenameRow& row) { renamePeer(kThree, api, row); }

class ForgedRenameClients : public ::testing::TestWithParam<RenameRow> {};

TEST_P(ForgedRenameClients, AMembersGenuineRenameWinsOverAForgedOneThatCameWhileItsAnswerWasHeld) {
    const RenameRow& row = GetParam();
    if (playedAsPeer(renameTwo, renameThree, row)) return;
    Walk w(row.language);
    ASSERT_NO_FATAL_FAILURE(w.start());
    ASSERT_NO_FATAL_FAILURE(w.invitesThree());
    ASSERT_TRUE(idle());
    w.two.told("settings");
    ASSERT_TRUE(idle());
    const int oneAsked = requestsOf(w.api, kRoomGet, kOne), threeAsked = requestsOf(w.api, kRoomGet, kThree);
    serverControl(w.api, "test/holdReplies", {{"action", kRoomGet}, {"on", "1"}});
    w.two.told("rename");
    // It came to One and to Three, and each asked the service about it; the
    // answers are held.
    EXPECT_TRUE(waitUntil([&] { return renameCame(*w.one, w.chat, genuineName(row)); }, 2 * kStepMs))
        << "the genuine rename came: " << renamesOn(*w.one, w.chat);
    w.three.told("renamed");
    EXPECT_TRUE(waitUntil([&] {
        return requestsOf(w.api, kRoomGet, kOne) > oneAsked && requestsOf(w.api, kRoomGet, kThree) > threeAsked;
    }, 2 * kStepMs)) << "the members asked about the rename";
    Acting& forger = row.forger == &kTwo ? w.two : w.three;
    Acting& other = row.forger == &kTwo ? w.three : w.two;
    forger.told("forge");
    EXPECT_TRUE(waitUntil([&] { return renameCame(*w.one, w.chat, forgedName(row)); }, 2 * kStepMs))
        << "the forged rename came: " << renamesOn(*w.one, w.chat);
    other.told("forged");
    serverControl(w.api, "test/holdReplies", {{"action", kRoomGet}, {"on", "0"}});
    EXPECT_GE(serverControl(w.api, "test/releaseHeldReplies", {{"action", kRoomGet}}).value("released").toInt(), 1);
    ASSERT_NO_FATAL_FAILURE(endsOnGenuineName(*w.one, w.chat, row));
    w.two.told("look");
    w.three.told("look");
    w.finish();
}

INSTANTIATE_TEST_SUITE_P(Rows, ForgedRenameClients, ::testing::ValuesIn(kRenameRows),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
