// Group settings and notices, and the group's shared files.
#include "GroupsFixture.h"

#include "api/FMGroupSettingsAPI.h"
#include "api/FMGroupSharedFileAPI.h"
#include "storage/FMSharedFileModel.h"

using namespace groupstest;

namespace {

// Fixture with a group owned by the signed-in account and its local row. The helpers fill the two
// sides of the shared-file list separately: file() writes local records, serverFiles() sets what
// the server answers with.
class GroupSettings : public GroupsTest {
protected:
    void SetUp() override {
        GroupsTest::SetUp();
        me = makeUser("Me");
        activate(me);
        room = &rooms->addRoom("Team", me.id);
        FMUserModel g;
        g.userId = room->jid;
        g.roomId = room->id;
        g.setUserType(10);
        ASSERT_TRUE(g.FDB_write());
    }
    // Stores a local record without telling the server. With "preparing" set it stands for an
    // upload that hasn't been registered yet.
    std::shared_ptr<FMSharedFileModel> file(const QString& id, bool preparing = false) {
        auto f = std::make_shared<FMSharedFileModel>();
        f->shareId = id;
        f->roomId = room->id;
        f->name = id + ".txt";
        f->isPrepareUpload = preparing;
        EXPECT_TRUE(f->FDB_write());
        return f;
    }
    // Sorted so that comparisons don't depend on the order in which the records are stored.
    QStringList storedFiles() const {
        QStringList out;
        for (const auto& f : FDBServer::fetchSharedFileListFromRoom(room->id)) out << f->shareId;
        out.sort();
        return out;
    }
    // Replaces the server's files with numbered ones. Ids are padded to two digits, so 3 gives
    // s00, s01 and s02, and sorting them as text keeps their numeric order.
    void serverFiles(int count) {
        room->files.clear();
        for (int i = 0; i < count; ++i)
            room->files << QJsonObject{{"shareId", QString("s%1").arg(i, 2, 10, QChar('0'))}, {"name", "f"}, {"size", 10}};
    }
    User me;
    TestRoomService::Room* room = nullptr;
};

} // namespace

TEST_F(GroupSettings, NameAndDescriptionGoIntoTheRowANoticeIsRefreshedFirst) {
    auto name = std::make_shared<FMSetGroupInfoAPI>();
    name->roomId = room->id;
    name->roomName = "Renamed";
    run(name);
    EXPECT_EQ(row(room->jid)->userNickname(), "Renamed");
    EXPECT_EQ(room->name, "Renamed");

    auto desc = std::make_shared<FMSetGroupInfoAPI>();
    desc->roomId = room->id;
    desc->strDesc = "what we do";
    run(desc);
    EXPECT_EQ(row(room->jid)->userDescription, "what we do");
    EXPECT_EQ(server.lastRequest("room/update")->param("desc"), "what we do");
    // Changing the name or the description triggers no refresh. The counts of 1 and 2 expected
    // below also depend on starting from none.
    EXPECT_TRUE(requests("room/get").isEmpty());

    // A notice: success comes after "room/get" has ended, also when it fails.
    for (const bool refreshFails : {false, true}) {
        // Queued before the notice is sent, so that the refresh following it is what receives the
        // error.
        if (refreshFails) server.queueReply("room/get", CannedReply::error(1040399, "later"));
        auto notice = std::make_shared<FMSetGroupInfoAPI>();
        notice->roomId = room->id;
        notice->notice = refreshFails ? "second" : "first notice";
        // Starts at -1 so that a success that never came can't be mistaken for one that came
        // before any refresh.
        int getsAtSuccess = -1;
        auto r = start(notice);
        const auto recorded = notice->completion;
        // Wraps the completion that start() installed. It has to call the recorded one, or
        // r->done() would never become true and the wait below would fail.
        notice->completion = [&, recorded](const FMAPIResult& result) {
            if (result.isSuccess()) getsAtSuccess = int(requests("room/get").size());
            recorded(result);
        };
        ASSERT_TRUE(waitUntil([&] { return r->done(); }));
        EXPECT_TRUE(r->result->isSuccess());
        // The log runs on through both rounds, so the second success must see two "room/get"
        // requests, the failed one included.
        EXPECT_EQ(getsAtSuccess, refreshFails ? 2 : 1);
    }
    // There is one notice, the first: the refresh after the second failed, so the row was not
    // updated from it.
    ASSERT_EQ(row(room->jid)->notices.size(), 1) << "taken in by the refresh";
    EXPECT_EQ(row(room->jid)->notices.first().toMap().value("text").toString(), "first notice");
    EXPECT_TRUE(ui.shown().isEmpty()) << "the refresh after a notice shows no error";
}

TEST_F(GroupSettings, MutePinHideAndEncryptionMode) {
    struct Case { quint64 type; bool on; bool mute; bool pinned; };
    // Type 1 pins and type 0 mutes. The rows build on each other, and the last two columns give
    // the state after each step: pinned, then pinned and muted, then muted alone, then neither. A
    // switch that touched the other setting would show up at once.
    for (const Case& c : {Case{1, true, false, true}, Case{0, true, true, true}, Case{1, false, true, false},
                          Case{0, false, false, false}}) {
        auto api = std::make_shared<FMSetGroupNoPushMsgAPI>();
        api->roomId = room->id;
        api->type = c.type;
        api->isOn = c.on;
        run(api);
        const auto sent = server.lastRequest("room/member/setOfflineNoPushMsg");
        EXPECT_EQ(sent->param("userId"), me.id);
        EXPECT_EQ(sent->param("offlineNoPushMsg"), c.on ? "1" : "0");
        EXPECT_EQ(sent->param("type"), QString::number(c.type));
        const auto g = row(room->jid);
        EXPECT_EQ(g->offlineNoPushMsg, c.mute);
        // Pinning is stored as a time, so any value above 0 means pinned.
        EXPECT_EQ(g->openTopChatTime() > 0, c.pinned);
    }

    int groupListSignals = 0;
    FMSubscription s = FMNotification::sharedInstance()->groupListChangeNotify().subscribe(
        [&](const QVariant& v) { groupListSignals += !v.isValid(); });
    auto hide = std::make_shared<FMSetGroupHideChatAPI>();
    hide->roomId = room->id;
    hide->hideChatSwitch = true;
    run(hide);
    EXPECT_TRUE(row(room->jid)->hideChatSwitch());
    EXPECT_EQ(server.lastRequest("room/member/setHideChatSwitch")->param("hideChatSwitch"), "1");
    EXPECT_EQ(groupListSignals, 1);

    auto mode = std::make_shared<FMSetGroupEncryptTypeAPI>();
    mode->roomId = room->id;
    mode->encryptType = 2;
    run(mode);
    EXPECT_EQ(row(room->jid)->encryptType, 2u);
    EXPECT_EQ(room->encryptType, 2);
}

TEST_F(GroupSettings, SharedFilesArePrunedOnlyAfterTheWholeList) {
    // An empty "stored" means that just the two local records are checked for survival, not the
    // full list. "sentSize" shows that a page size of 0 goes out as 20.
    struct Case { int onServer; quint64 pageIndex, pageSize; QString sentSize; QStringList stored; };
    const QStringList local{"gone", "uploading"};
    for (const Case& c : {
             // One full page of several: nothing local goes.
             Case{25, 0, 0, "20", {}},
             // A later page neither.
             Case{25, 1, 20, "20", {}},
             // The whole list on one page: files gone from it are pruned, an
             // upload in preparation stays.
             Case{3, 0, 1000, "1000", {"s00", "s01", "s02", "uploading"}},
         }) {
        // Clears what the previous case left behind. The loop runs over a list fetched beforehand,
        // so deleting records inside it is fine.
        for (const QString& id : storedFiles()) FDBServer::deleteSharedFileFromRoom(room->id, id);
        file("gone");
        file("uploading", true);
        serverFiles(c.onServer);
        auto api = std::make_shared<FMGroupSharedFileListAPI>();
        api->roomId = room->id;
        api->pageIndex = c.pageIndex;
        api->pageSize = c.pageSize;
        const auto r = run(api);
        EXPECT_EQ(server.lastRequest("room/share/find")->param("pageSize"), c.sentSize);
        // Files on the requested page, at most 20. With 25 on the server, page 0 gives 20 and page
        // 1 gives 25 - 20 = 5. The inner min keeps the unsigned subtraction from wrapping when a
        // page starts beyond the end.
        const int onPage = int(std::min<quint64>(c.onServer - std::min<quint64>(c.onServer, c.pageIndex * 20), 20));
        EXPECT_EQ(r->data.toList().size(), c.pageSize == 1000 ? c.onServer : onPage);
        QStringList stored = storedFiles();
        if (c.stored.isEmpty()) {
            EXPECT_TRUE(stored.contains("gone")) << c.pageIndex;
            EXPECT_TRUE(stored.contains("uploading"));
        } else {
            EXPECT_EQ(stored, c.stored);
        }
    }
}

TEST_F(GroupSettings, RegisteringAnUploadReplacesItsPlaceholderDeletingAGoneFileIsQuiet) {
    file("placeholder", true);
    int listSignals = 0;
    FMSubscription s = FMNotification::sharedInstance()->sharedFileListDidChangeNotify().subscribe(
        [&](const QVariant& v) { listSignals += v.toString() == room->id; });
    auto add = std::make_shared<FMAddGroupSharedFileAPI>();
    add->roomId = room->id;
    // Names the local placeholder, not the final file: the server hands out its own id, and the
    // record under that id must be the one left.
    add->shareId = "placeholder";
    add->name = "report.pdf";
    add->url = "http://127.0.0.1/files/report.pdf";
    add->size = 1234;
    add->type = 5;
    const auto r = run(add);
    EXPECT_EQ(r->callbacks, QStringList{"success"});
    const QString serverId = room->files.first().value("shareId").toString();
    EXPECT_EQ(storedFiles(), QStringList{serverId});
    EXPECT_EQ(FDBServer::fetchSharedFileFromRoom(room->id, serverId)->name, "report.pdf");
    // The test never asked for the list, so this request came from registering the file, and it
    // starts again at the first page.
    EXPECT_EQ(server.lastRequest("room/share/find")->param("pageIndex"), "0");
    // Registering and the list request after it together give one signal for this room.
    EXPECT_EQ(listSignals, 1);

    // Deleting a file the server no longer has: gone here too, no alert.
    for (const int code : {10102, TestRoomService::kNoSuchFile}) {
        file("stale");
        // Only 10102 has to be queued. The other code is the test server's own answer, because
        // "stale" was never among its files.
        if (code == 10102) server.queueReply("room/share/delete", CannedReply::error(10102, "gone"));
        auto del = std::make_shared<FMDeleteGroupSharedFileAPI>();
        del->roomId = room->id;
        del->shareId = "stale";
        const auto d = run(del);
        // The caller still gets the error with its code, but the local record is removed as it
        // would be after a success.
        EXPECT_EQ(d->callbacks, QStringList{"error"});
        EXPECT_EQ(d->result->error.serverCode, code);
        EXPECT_FALSE(storedFiles().contains("stale"));
    }
    EXPECT_TRUE(ui.shown().isEmpty()) << ui.events.join('|').toStdString();
    // The ordinary case for comparison: the server still has this file, so the call succeeds and
    // the local list ends up empty.
    auto del = std::make_shared<FMDeleteGroupSharedFileAPI>();
    del->roomId = room->id;
    del->shareId = serverId;
    EXPECT_EQ(run(del)->callbacks, QStringList{"success"});
    EXPECT_TRUE(storedFiles().isEmpty());
}
