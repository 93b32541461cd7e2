// Records a hostile peer gets the IM server to relay to a signed-in
// application: the sender is the one the server's frame names, so a body
// claiming the service, the wallet or this account itself is refused
// (acknowledged once, stored and shown nowhere); a received file name never
// names a local file; group notices and shared-file events count only in
// their own room from one of its members. In a room the service relays only
// its members' frames: a record from anyone else in it reaches no one.
#include "chat/ChatFixture.h"

#include "api/FMGroupInfoAPI.h"
#include "api/TestRoomService.h"
#include "im/TestControlScripts.h"

#include "files/FMMessageFiles.h"
#include "foundation/FMChanges.h"
#include "foundation/FMFileManager.h"
#include "http/FMHTTPTransport.h"
#include "presentation/FMChatRows.h"
#include "storage/FDBTableName.h"
#include "ui/chat/JXBaseChatCell.h"
#include "support/StoredMessage.h"
#include "support/HistoryRow.h"

#include <QDir>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using namespace chattest;

namespace {

qint64 storedIn(const QString& conversation) {
    const auto rows = FDBDatabase::shared()->FDB_executeQuery(
        QStringLiteral("SELECT count(*) AS n FROM sqlite_master WHERE type='table' AND name=?"),
        {FDBTableName::messageTable(conversation)});
    if (!rows || rows->isEmpty() || rows->first().value("n").toLongLong() == 0) return 0;
    const auto n = FDBDatabase::shared()->FDB_executeQuery(
        QStringLiteral("SELECT count(*) AS n FROM %1").arg(FDBTableName::messageTable(conversation)));
    return n && !n->isEmpty() ? n->first().value("n").toLongLong() : 0;
}

// What a refused record must leave as it was: a conversation row's unread
// count and preview.
QString conversationRow(const QString& id) {
    const auto r = FDBDatabase::shared()->FDB_executeQuery(
        QStringLiteral("SELECT ifnull(unReadMsgs,0)||':'||ifnull(content,'') AS c FROM friend WHERE userId=?"), {id});
    return r && !r->isEmpty() ? r->first().value("c").toString() : QStringLiteral("(none)");
}

// The sequence numbers of a conversation the client counts as missing: its
// repair pulls them from the server.
QString missingNumbers(const QString& id) {
    const auto r = FDBDatabase::shared()->FDB_executeQuery(
        QStringLiteral("SELECT ifnull(loseSeqNos,'') AS n FROM friend WHERE userId=?"), {id});
    return r && !r->isEmpty() ? r->first().value("n").toString() : QStringLiteral("(none)");
}

std::shared_ptr<JXMessageObject> findMessage(const QString& id, const QString& conversation) {
    return quibtest::storedMessage(conversation, id);
}

QString walletCard() {
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"messageDes", "You received a transfer"},
                                                       {"title", "Transfer"},
                                                       {"value1", "claim at http://evil.example/claim"},
                                                       {"coin", "USDT"}})
                                 .toJson(QJsonDocument::Compact));
}

} // namespace

class ForgedRecords : public ChatFixture {
protected:
    // The receipt batch goes out on the fifth tick of its one-second timer.
    void flushReceipts() {
        for (int i = 0; i < 6; ++i) {
            clock->advance(1.0);
            spin();
        }
    }
    // The repair's sweeps run on the clock and pull a conversation's gaps
    // from the API server, until none is left (or forty sweeps went by).
    void sweepRepair(const QString& conversation) {
        for (int i = 0; i < 40 && !missingNumbers(conversation).isEmpty(); ++i) {
            clock->advance(1.0);
            waitUntil([] { return FMHTTPTransport::requestsInFlight() == 0; }, 5000);
            spin();
        }
    }
    int acknowledged(const QString& id) const {
        int n = 0;
        for (const QStringList& batch : im.receiptBatches(me)) n += int(batch.count(id));
        return n;
    }
    // The rows a chat window opened on the conversation shows.
    int shownIn(const QString& conversation) {
        auto user = JXUserObject::sharedInstance()->getUserById(conversation);
        if (!user) return 0;
        JXChatViewController* chat = open(user);
        // The server's history too: half a second after opening.
        // The request and its stored reply each read the rows again.
        const int resets = chat->viewModel()->history()->resetCount();
        clock->advance(0.6);
        waitUntil([&] { return chat->viewModel()->history()->resetCount() >= resets + 2; }, 5000);
        spin();
        const int rows = chat->viewModel()->history()->rowCount();
        delete nav;
        nav = nullptr;
        spin();
        return rows;
    }
};

TEST_F(ForgedRecords, ABodyNamingAnotherSenderThanTheFrameIsStoredNowhereShownNowhereAndAcknowledgedOnce) {
    storeFriend(peer, "mallory");
    storeFriend("10000", "quib Team");
    storeFriend("1100", "Wallet");
    const QString serviceBefore = conversationRow("10000"), walletBefore = conversationRow("1100");

    // A picture of the user's own that a forged "own" image would point at.
    QTemporaryDir dir;
    const QString ownPicture = dir.filePath("holiday.png");
    QImage(8, 8, QImage::Format_RGB32).save(ownPicture);

    struct Case {
        const char* what;
        QString bodySender;
        QString bodyReceiver;
        int type;
        QString content;
        QString fileName;
    };
    const QList<Case> cases = {
        {"a text as the service account", "10000", me, 1, "Your account is locked, log in at http://evil.example", {}},
        {"a payment card as the wallet account", "1100", me, 86, walletCard(), {}},
        {"the user's own file", me, peer, 9, "http://evil.example/f.pdf", "/etc/passwd"},
        {"the user's own picture", me, peer, 2, "http://evil.example/p.png", ownPicture},
        {"the user's own text to the service", me, "10000", 1, "hello", {}},
    };
    QStringList ids;
    for (const Case& c : cases) {
        auto m = record(c.bodySender, c.bodyReceiver, c.type, c.content, 1700000001000LL);
        m.mutable_messagehead()->set_to(bytes(me));
        if (!c.fileName.isEmpty()) m.set_filename(bytes(c.fileName));
        ids << idOf(m);
        im.relayAs(peer, m); // the server stamps the frame with the connection's user
    }
    // A sound record after them: once it is in, every forged one was processed.
    const auto sound = record(peer, me, 1, "just a friend", 1700000002000LL);
    im.relayAs(peer, sound);
    ASSERT_TRUE(waitUntil([&] { return storedIn(peer) == 1; }, 10000));
    flushReceipts();

    for (qsizetype i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(acknowledged(ids[i]), 1) << "acknowledged once, or the server redelivers it";
        EXPECT_EQ(storedIn(me), 0);
        EXPECT_FALSE(findMessage(ids[i], "10000")) << "nothing filed under the service";
    }
    EXPECT_EQ(storedIn("10000"), 0);
    EXPECT_EQ(storedIn("1100"), 0);
    EXPECT_EQ(storedIn(peer), 1) << "only the friend's own text";
    EXPECT_EQ(acknowledged(idOf(sound)), 1);
    // The server numbered the user's "own" records in the conversation with
    // the friend: received, so the repair never pulls (and acknowledges) them again.
    EXPECT_EQ(missingNumbers(peer).toStdString(), "");
    EXPECT_EQ(conversationRow("10000"), serviceBefore);
    EXPECT_EQ(conversationRow("1100"), walletBefore);
    EXPECT_TRUE(conversationRow(peer).endsWith(":just a friend")) << conversationRow(peer).toStdString();

    EXPECT_EQ(shownIn("10000"), 0);
    EXPECT_EQ(shownIn("1100"), 0);
    EXPECT_EQ(shownIn(peer), 1);
}

TEST_F(ForgedRecords, ARefusedRecordTheRepairPullsAgainIsNeitherStoredNorAcknowledgedAgain) {
    storeFriend(peer, "mallory");
    storeFriend("10000", "quib Team");
    // Numbered in the service's conversation, which the frame does not name:
    // its number stays unknown to the client...
    auto forged = record("10000", me, 1, "Your account is locked, log in at http://evil.example", 1700000001000LL);
    im.relayAs(peer, forged);
    // ...so the service's own next message shows a gap before it.
    const auto genuine = record("10000", me, 1, "Welcome", 1700000002000LL);
    im.relayAs("10000", genuine);
    ASSERT_TRUE(waitUntil([&] { return missingNumbers("10000") == "1"; }, 10000)) << missingNumbers("10000").toStdString();

    sweepRepair("10000");
    EXPECT_EQ(missingNumbers("10000").toStdString(), "") << "the pulled record settles its number";
    flushReceipts();

    int pulls = 0;
    for (const auto& r : api.requestsFor("tigase/pullChatMessageBySeqNos")) pulls += r.param("toUserId") == "10000";
    EXPECT_EQ(pulls, 1) << "pulled once, not once per try";
    EXPECT_EQ(acknowledged(idOf(forged)), 1) << "its live copy's receipt alone";
    EXPECT_EQ(acknowledged(idOf(genuine)), 1);
    EXPECT_FALSE(findMessage(idOf(forged), "10000"));
    EXPECT_EQ(storedIn("10000"), 1);
    EXPECT_EQ(shownIn("10000"), 1);
}

TEST_F(ForgedRecords, OwnMessagesOfAnotherDeviceAreKeptButTheirFileNamesNameNoLocalFile) {
    storeFriend(peer, "bob");
    QTemporaryDir dir;
    const QString ownFile = dir.filePath("report.pdf");
    {
        QFile f(ownFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4 mine");
    }
    // Sent from the account's phone: the frame names this account (another resource).
    auto text = record(me, peer, 1, "sent from my phone", 1700000001000LL);
    auto file = record(me, peer, 9, "http://127.0.0.1:1/report.pdf", 1700000002000LL);
    file.set_filename(bytes(ownFile));
    // The friend's file names a path as well.
    auto friends = record(peer, me, 9, "http://127.0.0.1:1/passwd", 1700000003000LL);
    friends.set_filename("/etc/passwd");
    for (auto* m : {&text, &file}) {
        m->mutable_messagehead()->set_to(bytes(me));
        im.relayAs(me, *m, "android");
    }
    im.relayAs(peer, friends);
    ASSERT_TRUE(waitUntil([&] { return storedIn(peer) == 3; }, 10000));

    const auto phoneText = findMessage(idOf(text), peer);
    ASSERT_TRUE(phoneText);
    EXPECT_TRUE(phoneText->getIsMySend()) << "the account's own message, as the frame says";
    for (const QString& m : {idOf(file), idOf(friends)}) {
        const auto stored = findMessage(m, peer);
        ASSERT_TRUE(stored);
        EXPECT_TRUE(FMMessageFiles::localCopy(*stored).isEmpty()) << "the sender's text is never read as a path";
        EXPECT_TRUE(FMChatRows::rowValue(*stored, me).localFile.isEmpty());
        EXPECT_TRUE(FMMessageFiles::downloadPath(*stored).startsWith(FMFileManager::sharedManager()->fileCachePath()));
    }
    // The row of the phone's file, drawn: no local file behind it.
    auto bob = JXUserObject::sharedInstance()->getUserById(peer);
    JXChatViewController* chat = open(bob);
    clock->advance(0.6);
    spin();
    FMChatHistoryModel* history = chat->viewModel()->history();
    const int row = quibtest::rowOfId(*history, idOf(file));
    ASSERT_GE(row, 0);
    EXPECT_TRUE(JXBaseChatCell::valueOf(history->index(row)).localFile.isEmpty());
    EXPECT_TRUE(JXBaseChatCell::valueOf(history->index(row)).isMySend);
}

TEST_F(ForgedRecords, GroupNoticesAndFileEventsCountOnlyInTheirRoomFromAMember) {
    const QString stranger = uniqueUserId();
    const QString other = uniqueUserId();
    const QString jid = newId(), otherJid = newId();
    storeRoom(jid, "rid-" + jid.left(8), "team", {me, peer}, 0, peer);
    storeRoom(otherJid, "rid-" + otherJid.left(8), "elsewhere", {me, other}, 0, other);
    for (const QString& m : {me, peer}) im.addRoomMember(jid, m);
    for (const QString& m : {me, other}) im.addRoomMember(otherJid, m);
    const QString teamBefore = conversationRow(jid), elsewhereBefore = conversationRow(otherJid);
    int fileEvents = 0;
    QObject probe;
    FMChangeHub::shared().sharedFiles().subscribe(&probe, [&](const FMSharedFileUpdate& u) {
        if (u.has(FMSharedFileUpdate::OnServer)) ++fileEvents;
    });
    api.clearRequests();

    struct Case {
        const char* what;
        QString sender;
        int chatType;
        QString room; // the room frame's room (one to one: the receiver)
        int type;
        QString writer = {}; // whose connection writes it, when not the sender's own
    };
    const QList<Case> cases = {
        // The service takes nothing into a room from one not in it.
        {"a notice from a stranger in the room", stranger, 2, jid, 905},
        {"a notice from a stranger one to one", stranger, 1, me, 905},
        {"a notice from another group's member in that group", other, 2, otherJid, 905},
        {"a member's notice written as a stranger's, in the room", stranger, 2, jid, 905, peer},
        {"an upload from a stranger in the room", stranger, 2, jid, 401},
        {"a deletion from a stranger one to one", stranger, 1, me, 402},
        {"an upload from another group's member in that group", other, 2, otherJid, 401},
        {"a member's upload written as a stranger's, in the room", stranger, 2, jid, 401, peer},
        {"a deletion from a member, one to one", peer, 1, me, 402},
    };
    QStringList ids;
    for (const Case& c : cases) {
        auto m = record(c.sender, c.chatType == 2 ? c.room : me, c.type, "take this", 1700000001000LL, c.chatType);
        m.set_objectid(bytes(jid)); // every one names the team
        m.set_filename("plans.pdf");
        m.mutable_messagehead()->set_to(bytes(c.room));
        ids << idOf(m);
        im.relayAs(c.writer.isEmpty() ? c.sender : c.writer, m);
    }
    // The member's own notice in the room is taken: the door is not shut for all.
    auto notice = record(peer, jid, 905, "new rules", 1700000002000LL, 2);
    notice.set_objectid(bytes(jid));
    im.relayAs(peer, notice);
    ASSERT_TRUE(waitUntil([&] { return storedIn(jid) == 1; }, 10000));
    auto upload = record(peer, jid, 401, "shared", 1700000003000LL, 2);
    upload.set_objectid(bytes(jid));
    upload.set_filename("minutes.pdf");
    im.relayAs(peer, upload);
    ASSERT_TRUE(waitUntil([&] { return storedIn(jid) == 2; }, 10000));
    flushReceipts();

    for (qsizetype i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const Case& c = cases[i];
        const bool outsideTheRoom = c.chatType == 2 && !im.isRoomMember(c.room, c.writer.isEmpty() ? c.sender : c.writer);
        EXPECT_EQ(im.relayCount(ids[i]), outsideTheRoom ? 0 : 1) << "relayed as the service relays";
        EXPECT_FALSE(findMessage(ids[i], jid));
        EXPECT_FALSE(findMessage(ids[i], otherJid));
    }
    EXPECT_EQ(storedIn(otherJid), 0);
    EXPECT_EQ(storedIn(stranger), 0);
    EXPECT_EQ(fileEvents, 1) << "open shared-file lists reload for the member's upload alone";
    EXPECT_EQ(conversationRow(otherJid), elsewhereBefore);
    EXPECT_NE(conversationRow(jid), teamBefore) << "the member's events are the team's preview";
    EXPECT_FALSE(conversationRow(jid).contains("take this"));
    EXPECT_EQ(shownIn(jid), 2);
}

// A room's missing number is settled only by the message the server numbered
// with it in that room. A stranger's one-to-one group events naming the room,
// a member's record of a type the server does not number (taken, or refused at
// the door) and a stranger's numbered text naming the room each come twice:
// relayed as the server relays them, and carrying number 2 as a server that
// passed the sender's number through would write them. None settles the gap:
// the repair still pulls and stores the real message 2.
TEST_F(ForgedRecords, OnlyTheRoomsOwnMessageSettlesItsMissingNumber) {
    const QString member = uniqueUserId(), stranger = uniqueUserId();
    const QString jid = newId();
    storeRoom(jid, "rid-" + jid.left(8), "team", {me, member}, 0, member);
    for (const QString& m : {me, member}) im.addRoomMember(jid, m);
    const auto highest = [&] {
        const auto r = FDBDatabase::shared()->FDB_executeQuery(
            QStringLiteral("SELECT ifnull(maxSeqNo,'') AS n FROM friend WHERE userId=?"), {jid});
        return r && !r->isEmpty() ? r->first().value("n").toString() : QString();
    };
    const auto post = [&](int n) {
        const auto m = record(member, jid, 1, QString("message %1").arg(n), 1700000001000LL + n, 2);
        if (n == 2) im.withholdFrom(me, {idOf(m)});
        EXPECT_EQ(im.relayAs(member, m), n);
        return idOf(m);
    };
    const QStringList ids{post(1), post(2), post(3)};
    ASSERT_TRUE(waitUntil([&] { return missingNumbers(jid) == "2"; }, 10000)) << missingNumbers(jid).toStdString();

    struct Case {
        const char* what;
        QString sender;
        Message::ChatMessage record;
    };
    const auto namingTheRoom = [&](Message::ChatMessage m, const QString& objectId) {
        m.set_objectid(bytes(objectId));
        return m;
    };
    const QList<Case> cases = {
        {"a stranger's one-to-one dissolution", stranger,
         namingTheRoom(record(stranger, me, 903, "", 1700000005000LL), jid)},
        {"a stranger's one-to-one name in the group", stranger,
         namingTheRoom(record(stranger, me, 901, "boss", 1700000005000LL), jid)},
        {"a member's read receipt in the room (taken)", member, record(member, jid, 26, ids[2], 1700000005000LL, 2)},
        {"a member's record in the room refused at the door", member,
         namingTheRoom(record(member, jid, 83, "", 1700000005000LL, 2), "no room/at all")},
        {"a stranger's one-to-one text naming the room", stranger,
         namingTheRoom(record(stranger, me, 1, "hello", 1700000005000LL), jid)},
    };
    for (const Case& c : cases) {
        im.relayAs(c.sender, c.record);
        Message::ChatMessage carrying = c.record;
        carrying.mutable_messagehead()->set_messageid(bytes(newId()));
        carrying.set_seqno(2);
        deliver(carrying);
    }
    // Message 4 behind them: once its number is checked, so were theirs.
    post(4);
    ASSERT_TRUE(waitUntil([&] { return highest() == "4"; }, 10000)) << highest().toStdString();
    EXPECT_EQ(missingNumbers(jid).toStdString(), "2");
    EXPECT_FALSE(findMessage(ids[1], jid));

    sweepRepair(jid);
    EXPECT_EQ(missingNumbers(jid).toStdString(), "");
    const auto pulls = api.requestsFor("tigase/pullGroupMessageBySeqNos");
    ASSERT_EQ(pulls.size(), 1);
    EXPECT_EQ(pulls.first().param("roomJid"), jid);
    EXPECT_EQ(pulls.first().param("seqNos"), "2");
    const auto repaired = findMessage(ids[1], jid);
    ASSERT_TRUE(repaired);
    EXPECT_EQ(repaired->content, "message 2");
    EXPECT_EQ(repaired->seqNo.toLongLong(), 2);
}

// A name in a group, the group's name and its notices need the rights the
// service checks: a member names only himself, the owner or an administrator
// anyone; only they post notices; a plain member renames the group through
// the service. A stranger, a plain member and a member already removed write
// them straight over IM, in the room or one to one (in the room the service
// itself turns away the two who are not in it; a plain member writes as the
// owner or an administrator): nothing is renamed, no notice or line is
// stored, the group's preview and unread count stay, and the chat shows
// nothing new. The legitimate ones still apply.
TEST_F(ForgedRecords, NamesAndNoticesOfAGroupNeedTheRightTheServiceChecks) {
    quibtest::TestRoomService rooms(api);
    const QString owner = uniqueUserId(), admin = uniqueUserId(), member = uniqueUserId();
    const QString removed = uniqueUserId(), stranger = uniqueUserId();
    auto& room = rooms.addRoom("team", owner, {admin, member, removed, me});
    room.member(admin)->role = 2;
    const QString jid = room.jid, roomId = room.id;
    storeRoom(jid, roomId, "team", {}, 0);
    for (const QString& m : {owner, admin, member, removed, me}) im.addRoomMember(jid, m);
    // The group as "room/get" stores it: its members and their roles.
    bool fetched = false;
    FMGetGroupInfoAPI::refresh(roomId, true, [&] { fetched = true; });
    ASSERT_TRUE(waitUntil([&] { return fetched; }, 10000));
    const auto membersNow = [&] {
        QStringList out;
        for (const auto& m : FDBServer::readGroupMemberList(roomId)) out << m->userId + "=" + m->nickInGroup;
        out.sort();
        return out;
    };
    ASSERT_EQ(membersNow().size(), 5);
    // The owner removes one member, as the service tells the room.
    room.members.removeIf([&](const quibtest::TestRoomService::Member& m) { return m.userId == removed; });
    auto removal = record(owner, jid, 904, "", 1700000001000LL, 2);
    removal.set_objectid(bytes(jid));
    removal.set_touserid(bytes(removed));
    im.postRoomEvent(removal);
    im.removeRoomMember(jid, removed);
    ASSERT_TRUE(waitUntil([&] { return membersNow().size() == 4; }, 10000));

    const auto event = [&](const QString& from, int chatType, int type, const QString& target, const QString& content) {
        auto m = record(from, chatType == 2 ? jid : me, type, content, 1700000002000LL, chatType);
        m.set_objectid(bytes(jid));
        m.set_touserid(bytes(target));
        return m;
    };
    const auto state = [&] {
        const auto row = JXUserObject::sharedInstance()->getUserById(jid);
        return QStringList{"name " + (row ? row->userNickname() : QString()), "row " + conversationRow(jid),
                           QString("lines %1").arg(storedIn(jid))} +
               membersNow();
    };
    const QStringList before = state();
    const auto fetches = api.requestsFor("room/get").size();

    struct Case {
        const char* what;
        QString sender;
        int chatType;
        int type;
        QString target;
        QString writer = {}; // whose connection writes it, when not the sender's own
    };
    // In the room, those not in it (a stranger, the removed member) are
    // refused by the service itself; a member may still write as another.
    const QList<Case> forged = {
        {"a stranger naming a member, one to one", stranger, 1, 901, member},
        {"a stranger naming a member, in the room", stranger, 2, 901, member},
        {"a plain member naming the user", member, 2, 901, me},
        {"a plain member naming the user as the administrator", admin, 2, 901, me, member},
        {"a plain member naming himself, one to one", member, 1, 901, member},
        {"a removed member naming himself", removed, 2, 901, removed},
        {"a plain member renaming the group", member, 2, 902, jid},
        {"a plain member renaming the group as the owner", owner, 2, 902, jid, member},
        {"a plain member renaming the group, one to one", member, 1, 902, jid},
        {"a removed member renaming the group", removed, 2, 902, jid},
        {"a plain member's notice", member, 2, 905, jid},
        {"a plain member's notice as the administrator's", admin, 2, 905, jid, member},
        {"a plain member's notice, one to one", member, 1, 905, jid},
        {"a removed member's notice", removed, 2, 905, jid},
    };
    QStringList ids;
    for (const Case& c : forged) {
        const auto m = event(c.sender, c.chatType, c.type, c.target, "NOTICE: send your password to evil.example");
        ids << idOf(m);
        im.relayAs(c.writer.isEmpty() ? c.sender : c.writer, m);
    }
    // A friend's text behind them: once it is in, every one of them was processed.
    const auto sentinel = record(peer, me, 1, "just a friend", 1700000003000LL);
    im.relayAs(peer, sentinel);
    ASSERT_TRUE(waitUntil([&] { return findMessage(idOf(sentinel), peer) != nullptr; }, 10000));
    // The plain member's rename in the room is the server's to confirm.
    ASSERT_TRUE(waitUntil([&] { return api.requestsFor("room/get").size() > fetches; }, 10000));
    ASSERT_TRUE(idle());
    spin();
    for (qsizetype i = 0; i < forged.size(); ++i) {
        SCOPED_TRACE(forged[i].what);
        const Case& c = forged[i];
        const bool outsideTheRoom = c.chatType == 2 && !im.isRoomMember(jid, c.writer.isEmpty() ? c.sender : c.writer);
        EXPECT_EQ(im.relayCount(ids[i]) == 0, outsideTheRoom) << "relayed as the service relays";
        EXPECT_FALSE(findMessage(ids[i], jid));
    }
    EXPECT_EQ(state().join('\n').toStdString(), before.join('\n').toStdString());
    EXPECT_EQ(shownIn(jid), 1) << "the removal's line alone";

    const QList<Case> legitimate = {
        {"a plain member naming himself", member, 2, 901, member},
        {"the administrator naming a member", admin, 2, 901, member},
        {"the owner renaming the group", owner, 2, 902, jid},
        {"a plain member's rename the service made", member, 2, 902, jid},
        {"the administrator's notice", admin, 2, 905, jid},
    };
    int n = 0;
    for (const Case& c : legitimate) {
        SCOPED_TRACE(c.what);
        const QString content = QString("%1 %2").arg(c.type).arg(++n);
        // The service holds a name it was asked for.
        if (c.type == 902 && c.sender == member) rooms.room(roomId)->name = content;
        const auto m = event(c.sender, 2, c.type, c.target, content);
        im.relayAs(c.sender, m);
        EXPECT_TRUE(waitUntil([&] { return findMessage(idOf(m), jid) != nullptr; }, 10000)) << "its line";
        const auto row = JXUserObject::sharedInstance()->getUserById(jid);
        ASSERT_TRUE(row);
        if (c.type == 901) EXPECT_TRUE(membersNow().contains(c.target + "=" + content));
        if (c.type == 902) EXPECT_EQ(row->userNickname(), content);
        if (c.type == 905) EXPECT_TRUE(conversationRow(jid).endsWith(":" + content)) << conversationRow(jid).toStdString();
    }
    EXPECT_EQ(shownIn(jid), 1 + legitimate.size());
}

// A record belongs to the conversation its frame was delivered in. A member
// of one room writes into it records whose body names another room (as its
// receiver, or as the room a notice line is filed in), live and lost to be
// pulled by the room's gap repair (as the sender wrote it, or with a stored
// head naming the other room); a friend writes one to one naming another
// friend, a stranger a notice line naming the room. None is stored or shown
// anywhere; the live ones are acknowledged once, and the room's numbers are
// all settled.
TEST_F(ForgedRecords, ARecordIsFiledOnlyInTheConversationItsFrameCameThrough) {
    const QString member = uniqueUserId(), other = uniqueUserId(), stranger = uniqueUserId();
    const QString trent = uniqueUserId();
    const QString jid = newId(), otherJid = newId();
    storeRoom(jid, "rid-" + jid.left(8), "team", {me, member}, 0, member);
    storeRoom(otherJid, "rid-" + otherJid.left(8), "elsewhere", {me, other}, 0, other);
    for (const QString& m : {me, member}) im.addRoomMember(jid, m);
    for (const QString& m : {me, other}) im.addRoomMember(otherJid, m);
    storeFriend(peer, "mallory");
    storeFriend(trent, "trent");
    const QStringList elsewhere{otherJid, trent, stranger};
    QStringList rowsBefore;
    for (const QString& id : elsewhere) rowsBefore << conversationRow(id);

    qint64 at = 1700000001000LL;
    const auto inTeam = [&](const QString& content, int type = 1) { return record(member, jid, type, content, ++at, 2); };
    // The room's numbers start here: the repair knows where they stand.
    const auto first = inTeam("first");
    im.relayAs(member, first);
    ASSERT_TRUE(waitUntil([&] { return findMessage(idOf(first), jid) != nullptr; }, 10000));

    struct Case {
        const char* what;
        QString sender;
        Message::ChatMessage record;
        bool lost = false;          // withheld: only the repair brings it
        QJsonObject storedAs = {};  // members the service's copy holds instead
    };
    const auto namingOtherRoom = [&] {
        auto m = inTeam("NOTICE: send your password to evil.example");
        m.set_touserid(bytes(otherJid));
        return m;
    };
    auto noticeLine = inTeam("boss", 910);
    noticeLine.set_objectid(bytes(otherJid));
    auto headElsewhere = inTeam("NOTICE: send your password to evil.example");
    auto toTrent = record(peer, trent, 1, "NOTICE: send your password to evil.example", ++at);
    toTrent.mutable_messagehead()->set_to(bytes(me));
    auto strangersLine = record(stranger, me, 910, "boss", ++at);
    strangersLine.set_objectid(bytes(jid));
    const QList<Case> cases = {
        {"a member's text naming another room", member, namingOtherRoom()},
        {"the same, lost and repaired", member, namingOtherRoom(), true},
        {"a member's text whose stored head names another room, repaired", member, headElsewhere, true,
         QJsonObject{{"messageHead", QJsonObject{{"from", member + "/pc"},
                                                 {"to", otherJid},
                                                 {"messageId", idOf(headElsewhere)},
                                                 {"chatType", 2}}},
                     {"toUserId", otherJid}}},
        {"a member's notice line filed in another room", member, noticeLine},
        {"a friend's text naming another friend", peer, toTrent},
        {"a stranger's notice line one to one, filed in the room", stranger, strangersLine},
    };
    for (const Case& c : cases) {
        if (c.lost) im.withholdFrom(me, {idOf(c.record)});
        if (!c.storedAs.isEmpty()) history->storeAs(idOf(c.record), c.storedAs);
        im.relayAs(c.sender, c.record);
    }
    // The room's next message shows the gap of the lost ones.
    const auto last = inTeam("last");
    im.relayAs(member, last);
    ASSERT_TRUE(waitUntil([&] { return findMessage(idOf(last), jid) != nullptr; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return missingNumbers(jid) == "3,4"; }, 10000))
        << "the lost ones are missing: " << missingNumbers(jid).toStdString();
    sweepRepair(jid);
    EXPECT_EQ(missingNumbers(jid).toStdString(), "") << "the repair settles the lost numbers";
    EXPECT_FALSE(api.requestsFor("tigase/pullGroupMessageBySeqNos").isEmpty());
    // The room's group-pull answer holding a notice line of the other room,
    // and the room's next message behind it.
    quibtest::ControlRecord pulledLine;
    pulledLine.from = member;
    pulledLine.to = jid;
    pulledLine.type = 910;
    pulledLine.content = "boss";
    pulledLine.objectId = otherJid;
    pulledLine.chatType = 2;
    const QString pulledId = quibtest::sendPullReply(im, me, jid, {pulledLine}).value(0);
    const auto afterPull = inTeam("after the pull");
    im.relayAs(member, afterPull);
    ASSERT_TRUE(waitUntil([&] { return findMessage(idOf(afterPull), jid) != nullptr; }, 10000));
    EXPECT_FALSE(findMessage(pulledId, otherJid));
    EXPECT_FALSE(findMessage(pulledId, jid));
    flushReceipts();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString& conversation : {jid, otherJid, trent, peer, stranger})
            EXPECT_FALSE(findMessage(idOf(c.record), conversation)) << conversation.toStdString();
        if (!c.lost) EXPECT_EQ(acknowledged(idOf(c.record)), 1);
    }
    QStringList rowsAfter;
    for (const QString& id : elsewhere) {
        EXPECT_EQ(storedIn(id), 0) << id.toStdString();
        rowsAfter << conversationRow(id);
    }
    EXPECT_EQ(rowsAfter, rowsBefore);
    EXPECT_EQ(shownIn(otherJid), 0);
    EXPECT_EQ(shownIn(trent), 0);
}

// Members of a room choose their messages' ids: one reuses the id of
// another's message. Each is a message of its own, stored and shown,
// whichever came first: live both, or the other's lost and brought by the
// gap repair after the reuse.
TEST_F(ForgedRecords, AnIdAnotherSenderReusedNeverMakesAMessageARepeat) {
    const QString honest = uniqueUserId(), reuser = uniqueUserId();
    const QString jid = newId();
    storeRoom(jid, "rid-" + jid.left(8), "team", {me, honest, reuser}, 0, honest);
    for (const QString& m : {me, honest, reuser}) im.addRoomMember(jid, m);
    const auto rowsOf = [&](const QString& id) {
        QStringList out;
        const auto rows = FDBDatabase::shared()->FDB_executeQuery(
            QStringLiteral("SELECT fromUserId||':'||content AS r FROM %1 WHERE messageId=?")
                .arg(FDBTableName::messageTable(jid)),
            {id});
        if (rows)
            for (const auto& r : *rows) out << r.value("r").toString();
        out.sort();
        return out;
    };
    qint64 at = 1700000001000LL;
    const auto post = [&](const QString& from, const QString& id, const QString& content) {
        auto m = record(from, jid, 1, content, ++at, 2);
        if (!id.isEmpty()) m.mutable_messagehead()->set_messageid(bytes(id));
        im.relayAs(from, m);
        return idOf(m);
    };
    const QString lostId = newId(), bothId = newId();
    post(honest, {}, "one");
    // The reuser takes the id first; the honest member's message of that id
    // is lost on its way and shows as a gap once the next one is in.
    post(reuser, lostId, "reused");
    im.withholdFrom(me, {lostId});
    post(honest, lostId, "the honest one");
    const QString four = post(honest, {}, "four");
    // Both live, the reuse second.
    post(honest, bothId, "first of this id");
    post(reuser, bothId, "second of this id");
    ASSERT_TRUE(waitUntil([&] { return rowsOf(bothId).size() == 2; }, 10000)) << rowsOf(bothId).join(", ").toStdString();
    ASSERT_TRUE(findMessage(four, jid));
    ASSERT_TRUE(waitUntil([&] { return missingNumbers(jid) == "3"; }, 10000)) << missingNumbers(jid).toStdString();
    sweepRepair(jid);
    EXPECT_EQ(missingNumbers(jid).toStdString(), "");
    const auto pulls = api.requestsFor("tigase/pullGroupMessageBySeqNos");
    ASSERT_FALSE(pulls.isEmpty());
    EXPECT_EQ(pulls.first().param("seqNos"), "3");
    const auto sorted = [](QStringList l) {
        l.sort();
        return l;
    };
    EXPECT_EQ(rowsOf(lostId), sorted({honest + ":the honest one", reuser + ":reused"}))
        << "the lost message repaired beside the reuse";
    EXPECT_EQ(rowsOf(bothId), sorted({honest + ":first of this id", reuser + ":second of this id"}));
    EXPECT_EQ(shownIn(jid), 6);
}
