// The friend endpoints against the test API server: what each sends, what it
// writes into table "friend" after the server's reply, the control messages
// and the delayed steps.
#include "FriendsFixture.h"

#include "foundation/FMNotificationNames.h"
#include "foundation/JXConstant.h"
#include "storage/FDBTableName.h"
#include "storage/FMFriendTagModel.h"
#include "storage/FMSQL.h"

using namespace friends_test;
using quibtest::CannedReply;

namespace {

// Each test seeds local rows and the server's relations, runs one request object through the
// fixture, and then compares what that left behind: the stored row, the request the server
// recorded, the control messages in out and the notices in ui. Canned replies have to be queued,
// and signal logs created, before the run, because the run consumes the one and feeds the other.
// Delayed steps wait on a clock that the tests move by hand, so a check placed before an advance
// sees the state before the delay. The last test also holds a reply back on the server, to let
// other requests finish between a question and its answer.
const QString kAnn = QStringLiteral("20000001");
const QString kBob = QStringLiteral("20000002");
const QString kCid = QStringLiteral("20000003");
const QString kDan = QStringLiteral("20000004");

// Counts the peer's stored messages that meet a condition pasted in as SQL text. A peer with no
// message table counts as 0, while a query that fails gives -1, so an exact count and a "> 0"
// check both fail on a broken query.
int messagesIn(const QString& peer, const QString& where = QStringLiteral("1=1")) {
    const QString table = FDBTableName::messageTable(peer);
    if (!FDBModel::tableExists(table)) return 0;
    const auto rows = FDBDatabase::shared()->FDB_executeQuery(
        QStringLiteral("select count(*) as n from \"%1\" where %2").arg(table, where));
    return rows && !rows->isEmpty() ? rows->first().value("n").toInt() : -1;
}

} // namespace

class FriendEndpoints : public FriendsTest {};

// A reply that is a list is the whole truth about friends, so an empty one removes both Ann
// (status 2) and Bob (status 1). An object in place of the list removes nobody, yet the caller
// still gets a success and both signals still fire once.
TEST_F(FriendEndpoints, FriendListMergesTheReplyAndPrunesOnlyFriendsAndOneWayUsers) {
    struct Case {
        const char* name;
        std::optional<CannedReply> canned; // none: the server's own list
        QStringList present, absent;
    };
    const QStringList kept{kCid, "10000", "g-1"}; // blacklisted, service account, group
    const QList<Case> cases{
        {"server list", std::nullopt, QStringList{kAnn, kDan} + kept, {kBob}},
        {"empty array", CannedReply::ok(QJsonArray()), kept, {kAnn, kBob}},
        {"not an array", CannedReply::ok(QJsonObject{{"toUserId", 1}}), QStringList{kAnn, kBob} + kept, {kDan}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshAccount();
        storeFriend(kAnn, 2, "old name");
        storeFriend(kBob, 1, "one way");
        storeFriend(kCid, -1, "blocked");
        // Status 2 alone would make this row a candidate for pruning; the last argument, its user
        // type 6, is what has to keep it.
        storeFriend("10000", 2, "service", 6);
        // The group also has status 2, so it survives only if the prune looks beyond the status.
        auto group = std::make_shared<FMUserModel>();
        group->userId = "g-1";
        group->roomId = "room-1";
        group->setIsGroup(true);
        group->setUserType(10);
        group->status = 2;
        ASSERT_TRUE(group->FDB_write());
        // The server's side differs from the stored rows on purpose: Ann has a new nickname and a
        // remark, Dan has no row yet, and Bob has no relation at all, which is why the server's
        // own list leaves him out.
        service->setRelation(me, kAnn, 2).remarkName = "Annie";
        service->setNickname(kAnn, "Ann");
        service->setRelation(me, kDan, 1);
        if (c.canned) server.queueReply("friends/attention/list", *c.canned);

        // Both logs are created anew in each case and after the seeding, so a count of 1 belongs
        // to this run alone.
        PostLog refresh(FMNotificationNames::kMessageListRefresh);
        SubjectLog changed(FMNotification::sharedInstance()->friendListDidChangeSubject());
        const auto heard = run(std::make_shared<FMGetFriendListAPI>());
        ASSERT_EQ(heard->results.size(), 1);
        EXPECT_TRUE(heard->results.first().isSuccess());
        EXPECT_EQ(heard->callbacks, QStringList{"success"});
        for (const QString& id : c.present) EXPECT_TRUE(row(id)) << id;
        for (const QString& id : c.absent) EXPECT_FALSE(row(id)) << id;
        EXPECT_EQ(refresh.count(), 1);
        EXPECT_EQ(changed.count(), 1);
        // Only the server's own list names Ann and Dan with their fields; the canned replies hold
        // no friend items to compare.
        if (!c.canned) {
            // The server's rows carry their fields into the stored record.
            const auto ann = row(kAnn);
            ASSERT_TRUE(ann);
            EXPECT_EQ(ann->remarkName, "Annie");
            EXPECT_EQ(ann->userNickname(), "Ann");
            EXPECT_EQ(row(kDan)->status, 1);
        }

        // The whole list is asked for as one page, starting at index 0.
        const auto sent = server.lastRequest("friends/attention/list");
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->param("userId"), me);
        EXPECT_EQ(sent->param("pageIndex"), "0");
        EXPECT_EQ(sent->param("pageSize"), "10000");
    }
}

// The type in the reply picks the outcome. 1 sends message 500 and stores nothing, and 5 raises an
// alert and neither sends nor stores. The other replies here, among them the text "2" and the
// unlisted 9, send 508 and store a friend with status 2. The caller's success callback runs in
// each case, even for 5, because the request itself was answered.
TEST_F(FriendEndpoints, AddFriendFollowsTheReplyType) {
    struct Case {
        QJsonValue type;
        QList<int> sent;       // control messages
        // -99 is no status used in these tests, so a missing row cannot be mistaken for a stored
        // one.
        int status;            // of the row afterwards (-99: no row)
        QStringList shownLater; // after 0.5 s
        QStringList shownAtOnce;
    };
    const QString hello = L("JXUserInfoVC_Hello");
    // Friends at once is told with the stored change, not after a wait.
    const QList<Case> cases{
        // A greeting is told of when its receipt arrives, not here.
        {1, {500}, -99, {}, {}},
        {3, {508}, 2, {}, {"hudSuccess:" + L("添加成功")}},
        {2, {508}, 2, {}, {"hudSuccess:" + L("添加成功")}},
        {4, {508}, 2, {}, {"hudSuccess:" + L("添加成功")}},
        {5, {}, -99, {}, {"alert:" + L("添加失败")}},
        {"2", {508}, 2, {}, {"hudSuccess:" + L("添加成功")}}, // not a number: as 0
        {9, {508}, 2, {}, {"hudSuccess:" + L("添加成功")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type.toVariant().toString().toStdString());
        freshAccount();
        // The checks below compare the whole logs, so entries left from the case before would make
        // this one fail.
        out.sent.clear();
        ui.events.clear();
        server.queueReply("friends/attention/add", CannedReply::ok(QJsonObject{{"type", c.type}}));
        auto api = std::make_shared<FMAddFriendAPI>();
        api->toUserId = kAnn;
        api->toUserNickName = "Ann";
        api->fromAddType = 3;
        const auto heard = run(api);
        EXPECT_EQ(heard->callbacks, QStringList{"success"});
        EXPECT_EQ(out.types(), c.sent);
        // For type 5 nothing was sent and the loop body does not run; the comparison of types
        // above covers that case.
        for (const auto& m : out.sent) {
            EXPECT_EQ(m->content, hello);
            EXPECT_EQ(m->toUserId(), kAnn);
            EXPECT_EQ(m->toUserName, "Ann");
            EXPECT_EQ(m->fromUserId(), me);
            EXPECT_EQ(m->isSend.toInt(), 0);
        }
        const auto stored = row(kAnn);
        // Folding "no row" into -99 lets one comparison check both that a row exists and which
        // status it has.
        EXPECT_EQ(stored ? int(stored->status) : -99, c.status);
        // The notice line that the two are friends now.
        EXPECT_EQ(messagesIn(kAnn, "type=10") > 0, c.status == 2);
        EXPECT_EQ(ui.shown(), c.shownAtOnce);
        // No case lists a later notice, so moving the clock on by half a second shows that nothing
        // is added after the first notice. For type 1 the list is empty before and after.
        clock.advance(0.5);
        EXPECT_EQ(ui.shown(), c.shownAtOnce + c.shownLater);
    }
    // The parameters are the same in each case, so looking at the last request is enough.
    const auto sent = server.lastRequest("friends/attention/add");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->param("toUserId"), kAnn);
    EXPECT_EQ(sent->param("toUserNickName"), "Ann");
    EXPECT_EQ(sent->param("fromAddType"), "3");
}

// The request carries no nickname. The parameter is then left out rather than sent empty, and the
// stored nickname stays while the status goes from 1 to 2.
TEST_F(FriendEndpoints, AddFriendToAStoredUserWritesOnlyTheStatus) {
    storeFriend(kAnn, 1, "Keep me");
    server.queueReply("friends/attention/add", CannedReply::ok(QJsonObject{{"type", 2}}));
    auto api = std::make_shared<FMAddFriendAPI>();
    api->toUserId = kAnn;
    run(api);
    const auto stored = row(kAnn);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->status, 2);
    EXPECT_EQ(stored->userNickname(), "Keep me");
    EXPECT_FALSE(server.lastRequest("friends/attention/add")->hasParam("toUserNickName"));
}

// A busy reply is retried after a wait that doubles each time. With two busy replies the waits are
// 500 and 1000 ms and the third request succeeds, which makes 3 requests. With 100 the retries run
// out first, after the first request plus kMaxRetries more, and the caller gets the error once.
TEST_F(FriendEndpoints, BusyAddRequestIsRepeatedABoundedNumberOfTimesWithBackOff) {
    struct Case {
        int busy;
        int requests;
        QList<int> delays;
        bool succeeds;
    };
    const QList<Case> cases{
        {2, 3, {500, 1000}, true},
        {100, 1 + FMAddFriendAPI::kMaxRetries, {500, 1000, 2000, 4000, 8000}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.busy);
        // The request count and the delays are compared from zero, so both records are emptied for
        // each case.
        server.clearRequests();
        clock.delays.clear();
        ui.events.clear();
        service->setBusy(c.busy);
        auto api = std::make_shared<FMAddFriendAPI>();
        api->toUserId = kAnn;
        // The false makes run return without waiting for the result; the loop below has to move
        // the clock, or the first retry would never start.
        const auto heard = run(api, false);
        // Each retry waits for the clock; nothing reaches the caller meanwhile.
        while (!heard->done()) {
            const int before = int(server.requestsFor("friends/attention/add").size());
            // Each round ends in one of two ways: the request has finished, or a retry has been
            // scheduled. The number of requests so far is printed if neither happens in time.
            ASSERT_TRUE(waitUntil([&] { return heard->done() || clock.pending() > 0; })) << before;
            if (heard->done()) break;
            EXPECT_TRUE(heard->callbacks.isEmpty());
            // The clock is advanced in seconds while the delays are recorded in milliseconds, so
            // 60 outlasts the longest wait of 8000.
            clock.advance(60);
        }
        EXPECT_EQ(int(server.requestsFor("friends/attention/add").size()), c.requests);
        // Only the leading entries are compared, because a success can schedule a further delay of
        // its own after the retries.
        EXPECT_EQ(clock.delays.mid(0, c.delays.size()), c.delays);
        ASSERT_EQ(heard->results.size(), 1);
        if (c.succeeds) {
            EXPECT_TRUE(heard->results.first().isSuccess());
            EXPECT_EQ(heard->callbacks, QStringList{"success"});
        } else {
            // When the retries are used up, the result still carries the server's busy code, so
            // the caller can tell this failure from others.
            EXPECT_EQ(heard->results.first().error.serverCode, FMAddFriendAPI::kRetryCode);
            EXPECT_EQ(heard->callbacks, QStringList{"error"});
            EXPECT_EQ(ui.shown(), QStringList{"alert:" + JXConstant::sharedInstance()->LocalizedWithStr("系统繁忙")}) << "the common handling, once";
        }
        // The first request is not a retry: 3 requests mean 2 retries.
        EXPECT_EQ(api->retries(), c.requests - 1);
        // The case with 100 busy replies ends long before they are used up, so the rest must be
        // switched off.
        service->setBusy(0);
        clock.advance(1); // the greeting's overlay of a success
    }
}

// Deleting has two stages. The row goes, the messages are marked and the caller is told straight
// away; message 505 to the peer follows after 0.5 s on the clock.
TEST_F(FriendEndpoints, DeleteFriendReportsAtOnceAndSendsTheNoticeHalfASecondLater) {
    storeFriend(kAnn, 2, "Ann");
    // Read before the delete, since the row is gone by the time the notice is checked. It must not
    // be empty, or the comparison at the end would also pass with no avatar at all.
    const QString head = row(kAnn)->userHead();
    ASSERT_FALSE(head.isEmpty());
    // One received message gives the peer a message table with a row in it, so the count of 1
    // after the delete shows that the row was kept.
    auto m = std::make_shared<JXMessageObject>();
    m->setMsgId();
    m->type = qint64(1);
    m->content = "hi";
    m->setFromUserId(kAnn);
    m->setToUserId(me);
    m->timeSend = 1700000000.0;
    ASSERT_TRUE(m->insert());
    // The relation is set in both directions, otherwise the last check, that the peer's side is
    // gone too, would hold from the start.
    service->setRelation(me, kAnn, 2);
    service->setRelation(kAnn, me, 2);
    SubjectLog changed(FMNotification::sharedInstance()->friendListDidChangeSubject());

    auto api = std::make_shared<FMDeleteFriendAPI>();
    api->toUserId = kAnn;
    // Starting at -1 keeps a completion that never reported success from looking like "nothing
    // sent yet", which is 0.
    int sentAtSuccess = -1;
    const auto heard = std::make_shared<Heard>();
    // The completion is set here rather than by run, because the number of sent messages has to be
    // read at the very moment the caller is told.
    api->completion = [&, heard](const FMAPIResult& r) {
        if (r.isSuccess()) sentAtSuccess = int(out.sent.size());
        heard->results << r;
    };
    api->request()();
    ASSERT_TRUE(waitUntil([&] { return heard->done(); }));
    EXPECT_TRUE(heard->results.first().isSuccess());
    EXPECT_EQ(sentAtSuccess, 0) << "the caller hears before the notice goes";
    EXPECT_FALSE(row(kAnn));
    EXPECT_EQ(messagesIn(kAnn), 1) << "kept as a tombstone";
    EXPECT_EQ(messagesIn(kAnn, "isDelete=1"), 1);
    EXPECT_EQ(changed.count(), 1);
    // The two advances close in on the delay: nothing is sent at 0.49 s, and the notice is there
    // at 0.50 s.
    clock.advance(0.49);
    EXPECT_TRUE(out.sent.isEmpty());
    clock.advance(0.01);
    ASSERT_EQ(out.types(), QList<int>{505});
    // Only the id was put into the request, so the name in the notice has to come from the row as
    // it was before the delete.
    EXPECT_EQ(out.sent.first()->toUserName, "Ann");
    EXPECT_EQ(out.sent.first()->fileName(), head) << "the stored row's avatar";
    EXPECT_TRUE(service->relation(kAnn, me) == nullptr) << "gone on both sides";
}

// The server knows of no relation here, although a local row exists. Its "already deleted" code
// reaches the caller as a success with the code in the data, but the local delete and the notice
// are both skipped.
TEST_F(FriendEndpoints, DeletingANonFriendIsASuccessForTheCallerThatChangesNothing) {
    storeFriend(kAnn, 2, "Ann");
    auto api = std::make_shared<FMDeleteFriendAPI>();
    api->toUserId = kAnn;
    const auto heard = run(api);
    ASSERT_EQ(heard->results.size(), 1);
    EXPECT_TRUE(heard->results.first().isSuccess());
    EXPECT_EQ(heard->results.first().data.toMap().value("resultCode").toInt(), FMDeleteFriendAPI::kAlreadyDeletedCode);
    EXPECT_EQ(heard->callbacks, QStringList{"success"});
    EXPECT_EQ(heard->successData.toMap().value("resultCode").toInt(), FMDeleteFriendAPI::kAlreadyDeletedCode);
    // A whole second goes past the half second after which a real delete sends its notice, so an
    // empty log means none was scheduled.
    clock.advance(1);
    EXPECT_TRUE(row(kAnn));
    EXPECT_TRUE(out.sent.isEmpty());
    EXPECT_TRUE(ui.shown().isEmpty());
}

// A field left unset is neither sent nor written: the description keeps its old value and
// "describe" is missing from the request. A request with no field set ends as Refused before it
// reaches the server.
TEST_F(FriendEndpoints, RemarkWritesOnlyTheFieldsItWasGiven) {
    auto ann = storeFriend(kAnn, 2, "Ann");
    // Both fields start with a value, so a write that touched more than the remark would show.
    ann->remarkName = "old remark";
    ann->userDescription = "old description";
    ASSERT_TRUE(ann->FDB_write());
    service->setRelation(me, kAnn, 2);
    SubjectLog info(FMNotification::sharedInstance()->userInfoDidChangeSubject());

    auto api = std::make_shared<FMSetFriendRemarkNameAPI>();
    api->toUserId = kAnn;
    api->remarkName = "Annie";
    run(api);
    EXPECT_EQ(row(kAnn)->remarkName, "Annie");
    EXPECT_EQ(row(kAnn)->userDescription, "old description");
    EXPECT_FALSE(server.lastRequest("friends/remark")->hasParam("describe"));
    EXPECT_EQ(info.count(), 1);

    // Nothing to set: nothing is sent.
    auto none = std::make_shared<FMSetFriendRemarkNameAPI>();
    none->toUserId = kAnn;
    const auto heard = run(none);
    EXPECT_EQ(heard->results.first().error.kind, FMError::Kind::Refused);
    // The refusal arrives in the completion's result only; neither the success nor the error
    // callback runs.
    EXPECT_TRUE(heard->callbacks.isEmpty());
    // Still the one request of the first half, which proves that the second was stopped on the
    // client.
    EXPECT_EQ(server.requestsFor("friends/remark").size(), 1);
}

// Blacklisting sets the status to -1 and sends 507; taking the user off sets it back to 2 and
// sends 509 with a text. A list refresh after each step checks that the server's answer leads to
// the same status and does not undo it.
TEST_F(FriendEndpoints, BlacklistAddAndRemoveTellThePeerAndFlipTheStatus) {
    storeFriend(kAnn, 2, "Ann");
    const QString head = row(kAnn)->userHead();
    service->setRelation(me, kAnn, 2);

    auto add = std::make_shared<FMFriendAddBlackListAPI>();
    add->toUserId = kAnn;
    run(add);
    EXPECT_EQ(row(kAnn)->status, -1);
    ASSERT_EQ(out.types(), QList<int>{507});
    EXPECT_EQ(out.sent.last()->toUserName, "Ann");
    EXPECT_EQ(out.sent.last()->fileName(), head);
    EXPECT_EQ(ui.shown(), QStringList{"hudSuccess:" + L("JXAlert_AddBlackList")});
    // The server lists a blacklisted user with its friendship status and the
    // flag beside it: a refresh keeps the user blacklisted.
    run(std::make_shared<FMGetFriendListAPI>());
    EXPECT_EQ(row(kAnn)->status, -1);

    auto remove = std::make_shared<FMFriendRemoveBlackListAPI>();
    remove->toUserId = kAnn;
    run(remove);
    EXPECT_EQ(row(kAnn)->status, 2);
    // The log is not emptied between the two steps, so it has to show both messages in order.
    ASSERT_EQ(out.types(), (QList<int>{507, 509}));
    EXPECT_EQ(out.sent.last()->content, L("JXMessageObject_BeFriendAndChat"));
    EXPECT_GT(messagesIn(kAnn, "type=10"), 0);
    EXPECT_EQ(ui.shown().last(), "hudSuccess:" + L("JXAlert_MoveBlackList"));
    run(std::make_shared<FMGetFriendListAPI>());
    EXPECT_EQ(row(kAnn)->status, 2);
}

// One request class serves three switches. Its type picks the column: 0 writes offlineNoPushMsg, 1
// isOpenSnapchat and 2 openTopChatTime. The last holds the time of pinning instead of a flag, and
// 0 when unpinned. Hiding and encryption have requests of their own.
TEST_F(FriendEndpoints, ConversationSwitchesWriteTheirOwnColumn) {
    struct Case {
        const char* name;
        // A factory rather than a finished request, so each one is built only when its case runs.
        std::function<std::shared_ptr<FMAPIRequest>()> make;
        QString column;
        QVariant expected;
        QMap<QString, QString> params;
    };
    auto noPush = [](uint type, bool on) {
        // Type and switch are captured by value because the inner lambda is called long after
        // noPush has returned.
        return [type, on] {
            auto api = std::make_shared<FMSetFriendNoPushMsgAPI>();
            api->toUserId = kAnn;
            api->type = type;
            api->offlineNoPushMsg = on;
            return std::static_pointer_cast<FMAPIRequest>(api);
        };
    };
    // Nothing in this test moves the clock, so the time read here is the one that pinning writes
    // into the column.
    const double pinned = clock.now();
    const QList<Case> cases{
        {"mute", noPush(0, true), "offlineNoPushMsg", 1, {{"type", "0"}, {"offlineNoPushMsg", "1"}, {"userId", me}}},
        {"burn", noPush(1, true), "isOpenSnapchat", 1, {{"type", "1"}, {"offlineNoPushMsg", "1"}}},
        {"pin", noPush(2, true), "openTopChatTime", pinned, {{"type", "2"}}},
        {"unpin", noPush(2, false), "openTopChatTime", 0, {{"type", "2"}, {"offlineNoPushMsg", "0"}}},
        {"hide",
         [] {
             auto api = std::make_shared<FMSetFriendHideChatAPI>();
             api->toUserId = kAnn;
             api->hideChatSwitch = true;
             return std::static_pointer_cast<FMAPIRequest>(api);
         },
         "hideChatSwitch", 1, {{"hideChatSwitch", "1"}}},
        {"encrypt",
         [] {
             auto api = std::make_shared<FMSetFriendEncryptTypeAPI>();
             api->toUserId = kAnn;
             api->encryptType = 3;
             return std::static_pointer_cast<FMAPIRequest>(api);
         },
         "encryptType", 3, {{"encryptType", "3"}}},
    };
    storeFriend(kAnn, 2, "Ann");
    service->setRelation(me, kAnn, 2);
    // The cases share one row and build on each other: unpinning proves something only because the
    // case before it left a time in openTopChatTime.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto api = c.make();
        const auto heard = run(api);
        EXPECT_EQ(heard->callbacks, QStringList{"success"});
        // Flags, numbers and times are all compared as doubles, so the type in which the column is
        // read back does not matter.
        EXPECT_EQ(column(kAnn, c.column).toDouble(), c.expected.toDouble());
        EXPECT_EQ(row(kAnn)->userNickname(), "Ann") << "other columns untouched";
        const auto sent = server.requests().last();
        for (auto it = c.params.cbegin(); it != c.params.cend(); ++it) EXPECT_EQ(sent.param(it.key()), it.value());
    }
    // Checked once for all the cases; the joined text names what the server turned down if any
    // was.
    EXPECT_TRUE(service->refusals().isEmpty()) << service->refusals().join("; ");
}

// The server accepts the switch because the relation exists there, but the client has no row for
// Bob and must not create one. The change is still signalled once, with an invalid value in place
// of a record.
TEST_F(FriendEndpoints, SwitchesOnAUserWithoutARowChangeNothing) {
    SubjectLog info(FMNotification::sharedInstance()->userInfoDidChangeSubject());
    service->setRelation(me, kBob, 2);
    auto api = std::make_shared<FMSetFriendNoPushMsgAPI>();
    api->toUserId = kBob;
    api->offlineNoPushMsg = true;
    run(api);
    EXPECT_FALSE(row(kBob));
    ASSERT_EQ(info.count(), 1);
    EXPECT_FALSE(info.values.first().isValid()) << "signalled with no record";
}

// The ids arrive as a mix of number, text and null. They are stored as one text joined by commas,
// with the null dropped: 101, "102" and null become "101,102".
TEST_F(FriendEndpoints, TagListStoresServerIdArraysAsText) {
    server.queueReply("friendGroup/list",
                      CannedReply::ok(QJsonArray{QJsonObject{{"groupId", "7"},
                                                             {"groupName", "Family"},
                                                             {"userId", me.toLongLong()},
                                                             {"userIdList", QJsonArray{101, "102", QJsonValue()}},
                                                             {"createTime", 1700000000}}}));
    // One log runs through the whole test, so its count rises with each list that is taken: 1,
    // then 2 for the empty one, then 3.
    SubjectLog announced(FMNotification::sharedInstance()->friendTagListChangeNotify());
    const auto heard = run(std::make_shared<FMTagListAPI>());
    const auto tags = FMSQL::sharedInstance()->fetchTagList();
    ASSERT_EQ(tags.size(), 1);
    EXPECT_EQ(tags.first()->userIdList, "101,102");
    EXPECT_EQ(tags.first()->groupName, "Family");
    EXPECT_EQ(announced.count(), 1);
    EXPECT_EQ(heard->successData.value<QList<std::shared_ptr<FMFriendTagModel>>>().size(), 1);

    // The reply is the whole set: no tags left (the last one deleted)
    // empties the store and is announced too.
    server.queueReply("friendGroup/list", CannedReply::ok(QJsonArray()));
    const auto empty = run(std::make_shared<FMTagListAPI>());
    EXPECT_TRUE(empty->successData.value<QList<std::shared_ptr<FMFriendTagModel>>>().isEmpty());
    EXPECT_TRUE(FMSQL::sharedInstance()->fetchTagList().isEmpty());
    EXPECT_EQ(announced.count(), 2);

    // A reply that is no list leaves the stored tags alone.
    server.queueReply("friendGroup/list",
                      CannedReply::ok(QJsonArray{QJsonObject{{"groupId", "8"}, {"groupName", "Gym"}}}));
    // Puts one tag back into the emptied store, so that the malformed reply after it has something
    // it could wrongly remove.
    run(std::make_shared<FMTagListAPI>());
    server.queueReply("friendGroup/list", CannedReply::ok(QJsonObject{{"x", 1}}));
    run(std::make_shared<FMTagListAPI>());
    ASSERT_EQ(FMSQL::sharedInstance()->fetchTagList().size(), 1);
    EXPECT_EQ(FMSQL::sharedInstance()->fetchTagList().first()->groupId, "8");
    // Four replies but three announcements: the one that is no list is not announced.
    EXPECT_EQ(announced.count(), 3);
}

// A friend list asked before a change and answered after it keeps the
// change: a remark written since keeps its value while the row takes the
// rest of the answer; a friend made since is not pruned; a friend deleted
// since does not come back; a list asked later and merged first keeps its
// rows from the older answer, neither overwritten nor pruned.
TEST_F(FriendEndpoints, AListAnswerKeepsWhatWasWrittenAfterItWasAsked) {
    struct Case {
        const char* name;
        std::function<void()> meanwhile; // after the list is asked, before its answer
        std::function<void()> check;
    };
    // The ASSERTs inside return from this lambda only, so the cases check the rows again
    // afterwards where they depend on them.
    const auto runQuietly = [&](const std::shared_ptr<FMAPIRequest>& api) {
        const auto heard = run(api);
        ASSERT_EQ(heard->results.size(), 1);
        ASSERT_TRUE(heard->results.first().isSuccess());
    };
    const QList<Case> cases{
        {"a remark written since",
         [&] {
             auto remark = std::make_shared<FMSetFriendRemarkNameAPI>();
             remark->toUserId = kAnn;
             remark->remarkName = "Annie";
             runQuietly(remark);
         },
         [&] {
             ASSERT_TRUE(row(kAnn));
             EXPECT_EQ(row(kAnn)->remarkName, "Annie");
             EXPECT_EQ(row(kAnn)->userNickname(), "Ann, renamed") << "the rest of the answer is taken";
         }},
        {"a friend made since",
         [&] {
             // With verification off, the request makes Bob a friend at once instead of sending a
             // greeting, which is what gives him a row with status 2.
             service->setFriendsVerify(kBob, false);
             auto add = std::make_shared<FMAddFriendAPI>();
             add->toUserId = kBob;
             runQuietly(add);
             ASSERT_TRUE(row(kBob));
             ASSERT_EQ(row(kBob)->status, 2);
         },
         [&] {
             ASSERT_TRUE(row(kBob));
             EXPECT_EQ(row(kBob)->status, 2);
         }},
        {"a friend deleted since",
         [&] {
             auto remove = std::make_shared<FMDeleteFriendAPI>();
             remove->toUserId = kAnn;
             runQuietly(remove);
             ASSERT_FALSE(row(kAnn));
         },
         [&] { EXPECT_FALSE(row(kAnn)); }},
        {"a list asked since and merged first",
         [&] {
             // The newer list has a later nickname for Ann, and Dan as well. The older answer,
             // merged last, must neither put "Ann, renamed" back nor prune Dan.
             service->setNickname(kAnn, "Ann, later");
             service->setRelation(me, kDan, 2);
             runQuietly(std::make_shared<FMGetFriendListAPI>());
             ASSERT_TRUE(row(kDan));
         },
         [&] {
             ASSERT_TRUE(row(kDan));
             EXPECT_EQ(row(kDan)->status, 2);
             EXPECT_EQ(row(kAnn)->userNickname(), "Ann, later");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshAccount();
        storeFriend(kAnn, 2, "Ann");
        service->setRelation(me, kAnn, 2);
        service->setRelation(kAnn, me, 2);
        // Differs from the stored "Ann", so it can be seen whether the older answer's nickname was
        // taken.
        service->setNickname(kAnn, "Ann, renamed");
        server.holdReplies("friends/attention/list", true);
        const auto older = run(std::make_shared<FMGetFriendListAPI>(), false);
        // Waits until the server has the answer in hand. Changing things earlier could let the
        // request arrive after the change, and the order under test would be lost.
        ASSERT_TRUE(waitUntil([&] { return server.heldReplies("friends/attention/list") == 1; }));
        // Ends the holding for new requests only: a list asked for in the next step is answered at
        // once, while the first answer stays held until it is released below.
        server.holdReplies("friends/attention/list", false);
        c.meanwhile();
        ASSERT_EQ(server.releaseHeldReplies("friends/attention/list"), 1);
        ASSERT_TRUE(waitUntil([&] { return older->done(); }));
        EXPECT_TRUE(older->results.first().isSuccess());
        c.check();
    }
}
