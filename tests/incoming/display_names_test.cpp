// Display names: the precedence of remark, group remark, group card and
// nickname by the viewer's role, mention names, and the cache.
#include "storage/StorageTestSupport.h"

#include "contacts/FMNickManager.h"
#include "storage/FMUserModel.h"
#include "foundation/FMNotification.h"
#include "storage/FDBServer.h"
#include "storage/FMDisplayNames.h"
#include "storage/FMStoreWrites.h"

#include <QSettings>

namespace {

const QString kJid = QStringLiteral("group-jid-0001");        // 13+ characters
const QString kRoom = QStringLiteral("room-id-000000001");

std::shared_ptr<FMUserModel> person(const QString& id, const QString& nick, const QString& remark = {},
                                    bool hiding = false) {
    auto u = std::make_shared<FMUserModel>();
    u->userId = id;
    u->setUserNickname(nick);
    u->remarkName = remark;
    u->status = 2;
    u->setHiding(hiding ? 1 : 0);
    return u;
}

std::shared_ptr<FMUserModel> member(const QString& id, const QString& card, const QString& groupRemark) {
    auto m = std::make_shared<FMUserModel>();
    m->userId = id;
    m->roomId = kRoom;
    m->setUserNickname(QStringLiteral("nick ") + id);
    m->nickInGroup = card;
    m->remarkInGroup = groupRemark;
    return m;
}

} // namespace

class DisplayNameTest : public storage_test::StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        signedIn.account.nick = QStringLiteral("Me Myself");
        ASSERT_TRUE(person("101", "Ann", "Annie")->FDB_write());
        ASSERT_TRUE(person("102", "Bob")->FDB_write());
        ASSERT_TRUE(person("103", "Cat", {}, true)->FDB_write());
        ASSERT_TRUE(person("104", "Dan", "Danny")->FDB_write());
        ASSERT_TRUE(person(userId, "row name", "row remark")->FDB_write());
        FDBServer::writeGroupMemberList(kRoom, QList<std::shared_ptr<FMUserModel>>{
                                                   member("101", "card101", "gr101"),
                                                   member("102", "card102", ""),
                                                   member("103", "card103", ""),
                                                   member("104", "", ""),
                                                   member(userId, "my card", ""),
                                               });
    }
    void TearDown() override {
        FMNickManager::sharedInstance()->destroyInstance();
        StorageTest::TearDown();
    }
    void writeGroup(int role) {
        auto g = person(kJid, "The Group");
        g->setIsGroup(true);
        g->roomId = kRoom;
        g->role = role;
        ASSERT_TRUE(g->FDB_write());
        FMNickManager::sharedInstance()->destroyInstance();
    }
};

TEST_F(DisplayNameTest, TheStoreAndTheRecordsAskThroughTheWiredNames) {
    writeGroup(3);
    FMScopedWiring<FMDisplayNames> wired(&FMNickManager::displayNames());
    struct Case { const char* user; QString room; const char* expected; };
    const Case cases[] = {
        {"101", QString(), "Annie"},     // by jid: one to one
        {"102", kJid, "card102"},        // by jid: in the group
        {"999", QString(), "stored"},    // unknown: the record's own name
        {"", kJid, "stored"},            // no id: the record's own name
    };
    for (const Case& c : cases)
        EXPECT_EQ(FMDisplayNames::nickName(QString::fromLatin1(c.user), c.room, QStringLiteral("stored")),
                  QString::fromLatin1(c.expected)) << c.user;
    // Group members by room id, as the contact records ask.
    FMUserModel member;
    member.userId = QStringLiteral("102");
    member.roomId = kRoom;
    member.setUserNickname(QStringLiteral("nick 102"));
    EXPECT_EQ(member.showNickNameInGroup(), QStringLiteral("card102"));
    // Avatars are not the name manager's: the quiet default.
    EXPECT_TRUE(FMNames::get().userHeadUrl(QStringLiteral("101"), false).isEmpty());
}

TEST_F(DisplayNameTest, PrecedenceByContextAndViewerRole) {
    struct Case { int role; const char* user; bool inGroup; const char* expected; };
    const QList<Case> cases = {
        // one to one: remark, nickname, hidden
        {3, "101", false, "Annie"}, {3, "102", false, "Bob"}, {3, "103", false, "*"},
        // ordinary member viewer: own remark, then group card
        {3, "101", true, "Annie"}, {3, "102", true, "card102"}, {3, "103", true, "card103"},
        {3, "104", true, "Danny"},
        // owner or administrator (and unset role): group remark first
        {1, "101", true, "gr101"}, {2, "101", true, "gr101"}, {0, "101", true, "gr101"},
        {1, "104", true, "Danny"}, {1, "102", true, "card102"},
    };
    for (const Case& c : cases) {
        writeGroup(c.role);
        const auto name = FMNickManager::getShowNickName(
            QString::fromLatin1(c.user), c.inGroup ? std::optional<QString>(kJid) : std::nullopt);
        EXPECT_EQ(name.value_or(QStringLiteral("<none>")), QString::fromLatin1(c.expected))
            << "role " << c.role << " user " << c.user << " group " << c.inGroup;
    }
    // The signed-in user: the own nickname, unless a group card applies.
    EXPECT_EQ(FMNickManager::getShowNickName(userId, std::nullopt).value_or(QString()), QStringLiteral("Me Myself"));
    EXPECT_EQ(FMNickManager::getShowNickName(userId, kJid).value_or(QString()), QStringLiteral("my card"));
    // Unknown outside a group: nothing, and nothing cached.
    EXPECT_FALSE(FMNickManager::getShowNickName(QStringLiteral("999"), std::nullopt));
    EXPECT_FALSE(FMNickManager::sharedInstance()->isGetDict().contains(QStringLiteral("999")));
    // By room id.
    EXPECT_EQ(FMNickManager::getShowNickNameRoomId(QStringLiteral("102"), kRoom).value_or(QString()),
              QStringLiteral("card102"));
}

TEST_F(DisplayNameTest, MentionNamesIgnoreRemarks) {
    writeGroup(1);
    EXPECT_EQ(FMNickManager::getAtShowNickName(QStringLiteral("101"), kRoom), QStringLiteral("card101"));
    EXPECT_EQ(FMNickManager::getAtShowNickName(QStringLiteral("104"), kRoom), QStringLiteral("nick 104"));
    EXPECT_EQ(FMNickManager::getAtShowNickName(QStringLiteral("555"), kRoom), QString());
    EXPECT_TRUE(FMNickManager::sharedInstance()->isGetDict().contains(QStringLiteral("555AT") + kRoom));
    // A room missing from the list: empty, not cached.
    const QString other = QStringLiteral("room-id-000000099");
    EXPECT_EQ(FMNickManager::getAtShowNickName(QStringLiteral("101"), other), QString());
    EXPECT_FALSE(FMNickManager::sharedInstance()->isGetDict().contains(QStringLiteral("101AT") + other));
    // A short room id: the plain display name.
    EXPECT_EQ(FMNickManager::getAtShowNickName(QStringLiteral("101"), QStringLiteral("short")), QStringLiteral("Annie"));
}

TEST_F(DisplayNameTest, CacheIsDroppedByPrefixAndRefreshedByTheSubjects) {
    writeGroup(3);
    EXPECT_EQ(FMNickManager::getShowNickName(QStringLiteral("102"), std::nullopt).value_or(QString()),
              QStringLiteral("Bob"));
    ASSERT_TRUE(person("102", "Bobby", "B-remark")->FDB_write());
    // Cached until told.
    EXPECT_EQ(FMNickManager::getShowNickName(QStringLiteral("102"), std::nullopt).value_or(QString()),
              QStringLiteral("Bob"));
    auto hub = FMNotification::sharedInstance();
    hub->friendListDidChangeSubject().sendNext(QVariant());
    hub->userInfoDidChangeSubject().sendNext(QStringLiteral("102"));
    EXPECT_EQ(FMNickManager::getShowNickName(QStringLiteral("102"), std::nullopt).value_or(QString()),
              QStringLiteral("B-remark"));

    // A changed record replaces the list entry and drops its names.
    hub->userInfoDidChangeSubject().sendNext(QVariant::fromValue(person("101", "Ann", "Ann 2")));
    EXPECT_EQ(FMNickManager::getShowNickName(QStringLiteral("101"), std::nullopt).value_or(QString()),
              QStringLiteral("Ann 2"));

    // A member list change is read again for that group.
    EXPECT_EQ(FMNickManager::getShowNickName(QStringLiteral("102"), kJid).value_or(QString()), QStringLiteral("B-remark"));
    FMNickManager::setNeedUpdateNick(QStringLiteral("10"));   // prefix: 101, 102, ... go
    EXPECT_TRUE(FMNickManager::sharedInstance()->isGetDict().isEmpty());
    hub->groupListChangeNotify().sendNext(QVariant());
    EXPECT_EQ(FMNickManager::getShowNickName(QStringLiteral("103"), kJid).value_or(QString()), QStringLiteral("card103"));
    FDBServer::writeGroupMemberList(kRoom, QList<std::shared_ptr<FMUserModel>>{member("103", "new card", "")});
    hub->groupMemberListChangeNotify().sendNext(kRoom);
    FMNickManager::setNeedUpdateNick(QStringLiteral("103"));
    EXPECT_EQ(FMNickManager::getShowNickName(QStringLiteral("103"), kJid).value_or(QString()), QStringLiteral("new card"));
}

// The names follow the commits: a write announced in a transaction rolled
// back leaves the name as it was, and a row or a member read while one was
// open is forgotten with it; the same work kept shows the new name (asked
// again once the person's names are dropped, as a later change does).
TEST_F(DisplayNameTest, NamesKeepNothingOfATransactionRolledBack) {
    struct Case {
        const char* name;
        QString user, room;
        bool readBefore;             // the name is cached before the transaction
        bool readInside;             // and asked for while it is open, as a later record of a slice does
        std::function<void()> write; // inside the transaction
        QString before, afterKept;
    };
    const Case cases[] = {
        {"a remark written and announced", "102", QString(), true, false,
         [] { FMStoreWrites::updateContact(person("102", "Bob", "Bobby"), {QStringLiteral("remarkName")}); }, "Bob",
         "Bobby"},
        {"a person stored and looked up", "105", QString(), false, true,
         [] { ASSERT_TRUE(person("105", "Eve")->FDB_write()); }, QString(), "Eve"},
        {"a member's card stored and announced", "103", kJid, true, false,
         [] {
             FDBServer::writeGroupMemberList(kRoom, QList<std::shared_ptr<FMUserModel>>{member("103", "card B", "")});
         },
         "card103", "card B"},
    };
    const auto shown = [](const Case& c) {
        return FMNickManager::getShowNickName(c.user, c.room.isEmpty() ? std::nullopt : std::optional<QString>(c.room))
            .value_or(QString());
    };
    for (const Case& c : cases)
        for (const bool kept : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (kept ? ", kept" : ", rolled back"));
            TearDown();
            SetUp();
            writeGroup(3);
            if (c.readBefore) ASSERT_EQ(shown(c), c.before);
            FDBDatabase::shared()->FDB_inTransaction([&] {
                c.write();
                if (c.readInside) shown(c);
                return kept;
            });
            FMNickManager::setNeedUpdateNick(c.user);
            EXPECT_EQ(shown(c), kept ? c.afterKept : c.before);
        }
}
