/*
 * Checks what FMUserModel derives when it is read (user type, times in seconds, display names,
 * current notice, avatar address), how two records compare, and how records pass through the
 * friend table. The getter tests store a raw value and compare the answer. The table tests write
 * with either mapper and read back, partly with plain SQL to see what really reached the row. Some
 * tests alter state outside the record, namely a QSettings key, the FMDisplayNames wiring and the
 * versionManage addresses; guard objects put the last two back at the end of their scope.
 */
#include "storage/FMDisplayNames.h"
#include "storage/FMUserModel.h"
#include "storage/FDBSharedTables.h"
#include "storage/FMSQL.h"
#include "storage/JXUserObject.h"
#include "storage/StorageTestSupport.h"
#include "foundation/versionManage.h"

#include <QJsonDocument>
#include <QMetaProperty>

using namespace storage_test;

namespace {
// Text that is not a JSON object gives an empty map.
QVariantMap json(const char* text) { return QJsonDocument::fromJson(text).object().toVariantMap(); }
} // namespace

TEST(FMUserModelGetters, GroupFlagAndUserType) {
    struct Case { QString userId; QString roomId; bool group; int storedType; int type; };
    // A group needs both an id of more than 12 characters and a room id, so 13 characters with
    // "r1" is a group and 12 with "r1" is not. A type is derived only where the stored one is 0.
    const Case cases[] = {
        {"123456789012", "r1", false, 0, 0},               // 12 characters
        {"1234567890123", "", false, 0, 0},                // no room id
        {"1234567890123", "r1", true, 0, FMUserTypeGroup}, // derived group
        {"LOCAL_10003", "", false, 0, FMUserTypeService},
        {"LOCAL_10001", "", false, FMUserTypeLocal, FMUserTypeLocal}, // a stored type stays
        {"10086", "", false, 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.userId.toStdString());
        FMUserModel u;
        u.userId = c.userId;
        u.roomId = c.roomId;
        u.setUserType(c.storedType);
        EXPECT_EQ(u.isGroup(), c.group);
        EXPECT_EQ(u.userType(), c.type);
        // Reading by property name must give the derived type as well, not the stored 0.
        EXPECT_EQ(u.value("userType").toInt(), c.type); // what the mappers and JSON read
    }
}

TEST(FMUserModelGetters, TimesInMillisecondsReadAsSeconds) {
    struct Case { double stored; double answered; };
    // Only values from 1e12 to below 1e13 are taken as milliseconds and divided by 1000. The cases
    // sit on both limits: 1e12 becomes 1e9, while 999999999999 and 10000000000000 come back
    // unchanged. A time already in seconds keeps its fraction.
    const Case cases[] = {
        {1e12, 1e9}, {9999999999999.0, 9999999999.999}, {999999999999.0, 999999999999.0},
        {10000000000000.0, 10000000000000.0}, {1700000000.5, 1700000000.5}, {0, 0},
    };
    for (const auto& c : cases) {
        FMUserModel u;
        u.setTimeSend(c.stored);
        u.setCreateTime(c.stored);
        u.setOpenTopChatTime(c.stored);
        u.setLastSysncTime(c.stored);
        EXPECT_DOUBLE_EQ(u.timeSend(), c.answered);
        EXPECT_DOUBLE_EQ(u.createTime(), c.answered);
        EXPECT_DOUBLE_EQ(u.openTopChatTime(), c.answered);
        EXPECT_DOUBLE_EQ(u.lastSysncTime(), c.answered);
        // The flag follows from the time: any answer above zero means that the chat is on top, and
        // zero means that it is not.
        EXPECT_EQ(u.isOpenTopChat(), c.answered > 0);
    }
}

TEST(FMUserModelGetters, DisplayNames) {
    struct Case { QString remark; QString nick; QString inGroup; QString shown; };
    // The remark is taken first, then the nickname, then the name in the group.
    const Case cases[] = {
        {"", "Bob", "", "Bob"}, {"B.", "Bob", "", "B."}, {"", "", "bobby", "bobby"}, {"", "", "", ""},
    };
    for (const auto& c : cases) {
        FMUserModel u;
        u.remarkName = c.remark;
        u.setUserNickname(c.nick);
        u.nickInGroup = c.inGroup;
        EXPECT_EQ(u.showNickName(), c.shown);
        // A record with no name at all answers an empty string that is not null.
        EXPECT_FALSE(u.showNickName().isNull());
        EXPECT_EQ(u.showNickNameInGroup(), c.shown);
    }
    // Answers for user "7" in room "r" alone. That answer must win over the record's own nickname
    // "Seven".
    struct Names : FMDisplayNames {
        QString groupShowNickName(const QString& id, const QString& room) const override {
            return id == "7" && room == "r" ? QStringLiteral("Seven in r") : QString();
        }
    } names;
    // Declared after names, so it is destroyed first and the wiring ends while the object it
    // points to still exists.
    FMScopedWiring<FMDisplayNames> namesGuard(&names);
    FMUserModel m;
    m.userId = "7";
    m.roomId = "r";
    m.setUserNickname("Seven");
    EXPECT_EQ(m.showNickNameInGroup(), "Seven in r");
}

TEST(FMUserModelGetters, CurrentNotice) {
    FMUserModel g;
    // A notice is answered only while it is unread and its id is found among the notices.
    g.setNotice(json(R"({"id":"n2","text":"hello"})"));
    g.notices = {json(R"({"id":"n1","text":"old"})"), json(R"({"id":"n2","text":"hello"})")};
    EXPECT_EQ(g.notice().value("text").toString(), "hello");
    g.readNotice = true;
    EXPECT_TRUE(g.notice().isEmpty());
    g.readNotice = false;
    // This removes "n2", the current notice's own entry, and leaves "n1", which does not match it.
    g.notices.removeLast();
    EXPECT_TRUE(g.notice().isEmpty()); // not among the notices
    EXPECT_EQ(g.noticeModel(), nullptr);

    // A notice stored as JSON text reads back; one that is not JSON gives none.
    auto fromText = FMBaseModel::yy_modelWithDictionary<FMUserModel>(
        {{"notice", R"({"id":"n1","text":"t"})"}, {"notices", R"([{"id":"n1","text":"t"}])"}});
    EXPECT_EQ(fromText->noticeModel()->noticeId, "n1");
    // Text that can't be parsed must end as an empty notice, not as an error.
    auto broken = FMBaseModel::yy_modelWithDictionary<FMUserModel>({{"notice", "{not json}"}});
    EXPECT_TRUE(broken->notice().isEmpty());
}

TEST(FMUserModelGetters, HiddenChatSwitchFollowsTheRevealDefault) {
    FMUserModel u;
    u.setHideChatSwitch(true);
    // The setting masks the switch without changing it: with true the getter answers false, and
    // after going back to false the stored true shows again.
    QSettings().setValue("kLOGIN_IS_NOT_HIDE_CHAT_KEY", true);
    EXPECT_FALSE(u.hideChatSwitch());
    QSettings().setValue("kLOGIN_IS_NOT_HIDE_CHAT_KEY", false);
    EXPECT_TRUE(u.hideChatSwitch());
    // Only a positive number counts as hiding, so -1 reads as false although it is not zero.
    u.setHiding(-1);
    EXPECT_FALSE(u.hiding());
    u.setHiding(2);
    EXPECT_TRUE(u.hiding());
}

TEST(FMUserModelEquality, ComparesTheKeySetAndTreatsNilAsDifferent) {
    // Pins the size of the key set, so a property that joins or leaves the set needs this number
    // changed too.
    EXPECT_EQ(FMUserModel::getModelKeysSet(FMUserModel()).size(), 106);
    // A fully filled record.
    FMUserModel a;
    // A null value makes two records differ, so the types that can be null are filled before
    // copies are compared. The loop begins at propertyOffset to skip inherited properties.
    const QMetaObject* mo = a.modelMetaObject();
    for (int i = mo->propertyOffset(); i < mo->propertyCount(); ++i) {
        const QMetaProperty p = mo->property(i);
        if (!p.isWritable()) continue;
        switch (p.metaType().id()) {
        case QMetaType::QString: a.setValue(p.name(), QString("v_") + p.name()); break;
        // The map and the list below share the id "n". The notice getter wants its id among the
        // notices, and without the match it would answer an empty map.
        case QMetaType::QVariantMap: a.setValue(p.name(), QVariantMap{{"id", "n"}, {"text", "t"}}); break;
        case QMetaType::QVariantList: a.setValue(p.name(), QVariantList{QVariantMap{{"id", "n"}}}); break;
        case QMetaType::QVariant: a.setValue(p.name(), 1); break;
        // Other types, such as numbers and flags, have no null state and can keep their defaults.
        default: break;
        }
    }
    // The secrets are members, not properties.
    a.hideChatPassword = "v_hideChatPassword";
    a.payPassword = "v_payPassword";
    a.oldPayPassword = "v_oldPayPassword";
    FMUserModel b = a;
    EXPECT_TRUE(a.isEqual(a));
    EXPECT_TRUE(a.isEqual(b));
    b.maxSeqNo = 99; // excluded
    // Like maxSeqNo, location takes no part in the comparison.
    b.location = "elsewhere";
    EXPECT_TRUE(a.isEqual(b));
    b.remarkName = "other";
    EXPECT_FALSE(a.isEqual(b));
    FMUserModel c = a, d = a;
    // Both records now have the same null remark and still count as different, because null does
    // not equal null here. Only a record compared with itself stays equal.
    c.remarkName = QString();
    d.remarkName = QString();
    EXPECT_FALSE(c.isEqual(d)); // null on the receiver
    EXPECT_TRUE(c.isEqual(c));
}

class FriendTableTest : public StorageTest {};

TEST_F(FriendTableTest, OneSchemaWhicheverMapperCreatesIt) {
    // Created first by the second mapper from the member record class...
    ASSERT_TRUE(FMSQL::sharedInstance()->fm_createTable(&FMUserModel::staticMetaObject));
    const QStringList columns = tableColumns("friend");
    // The count includes _id. A newly mapped field changes the table and so this number.
    EXPECT_EQ(columns.size(), 125);
    EXPECT_EQ(columns.first(), "_id");
    EXPECT_TRUE(columns.contains("tagList"));
    EXPECT_TRUE(columns.contains("showNickNameInAt"));
    EXPECT_TRUE(columns.contains("loseSeqNos"));
    // ...every column any record class maps is there.
    for (const QString& c : FMUserModel().FDB_keysSet()) EXPECT_TRUE(columns.contains(c)) << c.toStdString();
    // The first mapper's columns were checked above; these are the second mapper's, in the same
    // table.
    for (const QString& c : FMSQLModelManager::getMapperList(&FMUserModel::staticMetaObject))
        EXPECT_TRUE(columns.contains(c)) << c.toStdString();

    // ...and created by the first mapper in a fresh account: the same layout.
    useFreshAccount();
    FMUserModel u;
    u.userId = "10086";
    u.tagList = "1,2";
    u.showNickNameInAt = "@x";
    EXPECT_TRUE(u.FDB_write());
    // The lists are compared in order, so both mappers must create the columns in the same
    // sequence and not just with the same names.
    EXPECT_EQ(tableColumns("friend"), columns);
    const auto rows = FDBDatabase::shared()->FDB_executeQuery("SELECT tagList, showNickNameInAt FROM friend");
    EXPECT_EQ(rows->first()["tagList"].toString(), "1,2");
}

TEST_F(FriendTableTest, RowRoundTripKeepsEveryStoredField) {
    // The id has to stay text: as a number it would lose its leading zeros, and
    // 12345678901234567890 is beyond a signed 64-bit integer. The nickname holds both kinds of
    // quote, which would break an SQL statement that pasted it in unescaped.
    FMUserModel u = *FMBaseModel::yy_modelWithDictionary<FMUserModel>(json(
        R"({"userId":"0012345678901234567890","nickname":"O'Neil \"Q\"","desc":"about me","lat":"31.2","lng":"121.5",
            "createTime":1700000000000,"lastMessage":{"messageId":"m1","content":"hi","type":1},
            "notice":{"id":"n1","text":"t","time":3},"notices":[{"id":"n1","text":"t","time":3}],"status":2})"));
    ASSERT_TRUE(u.FDB_write());
    // A second write of the same userId must replace the row, so the count stays at 1.
    ASSERT_TRUE(u.FDB_write());
    EXPECT_EQ(countRows("friend"), 1);
    auto back = FDBModel::FDB_read<FMUserModel>("0012345678901234567890");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->userId, "0012345678901234567890");
    EXPECT_EQ(back->userNickname(), "O'Neil \"Q\"");
    EXPECT_EQ(back->userDescription, "about me");
    EXPECT_EQ(back->latitude, "31.2");
    EXPECT_EQ(back->longitude, "121.5");
    EXPECT_DOUBLE_EQ(back->createTime(), 1700000000.0);
    EXPECT_EQ(back->lastMessage.value("messageId").toString(), "m1");
    // Both notice and notices have to survive the table for this to answer, since the getter looks
    // for the id in the list.
    ASSERT_TRUE(back->noticeModel());
    EXPECT_EQ(back->noticeModel()->noticeText, "t");
    EXPECT_EQ(back->status, 2);

    // Through the second mapper as well.
    back->setUserNickname("Second");
    // The second mapper receives a record that the first one read, and with userId as its key it
    // must find the same row.
    EXPECT_TRUE(FMSQL::sharedInstance()->fm_insert(*back, "userId"));
    EXPECT_EQ(countRows("friend"), 1);
    auto again = FMSQL::FDB_read<FMUserModel>("0012345678901234567890");
    EXPECT_EQ(again->userNickname(), "Second");
    EXPECT_EQ(again->lastMessage.value("content").toString(), "hi");

    // createTime from "timeCreate" when "createTime" is absent.
    auto older = FMBaseModel::yy_modelWithDictionary<FMUserModel>({{"timeCreate", 1600000000.0}});
    // This value is already in seconds, so it passes through unchanged.
    EXPECT_DOUBLE_EQ(older->createTime(), 1600000000.0);
}

TEST_F(FriendTableTest, DerivedValuesAreWhatIsStored) {
    FMUserModel u;
    u.userId = "LOCAL_10003";
    u.setTimeSend(1700000000000.0);
    ASSERT_TRUE(u.FDB_write());
    // Plain SQL goes round the model's getters, so these values show that the conversion took
    // place on writing. No user type was set, yet the row holds the one derived from
    // "LOCAL_10003".
    const auto rows = FDBDatabase::shared()->FDB_executeQuery("SELECT userType, timeSend FROM friend");
    EXPECT_EQ(rows->first()["userType"].toInt(), FMUserTypeService);
    EXPECT_DOUBLE_EQ(rows->first()["timeSend"].toDouble(), 1700000000.0);
}

// Both user records answer the avatar address of the configured download
// base: users by a folder of their numeric id, groups by two folders of the
// id's hash, the fixed accounts by the name of their local image.
TEST(UserRecordAvatar, AddressFollowsTheDownloadBase) {
    auto config = versionManage::sharedInstance();
    // Copies the current addresses when it is created and writes them back when the test ends,
    // even after a failed assertion, because the config instance is shared. config must stay the
    // first member: the initialisers below it read from it, and members are initialised in the
    // order they are declared.
    struct RestoreBase {
        std::shared_ptr<versionManage> config;
        QString base = config->downloadAvatarUrl();
        QString type = config->uploadType();
        QString oss = config->ossDownloadUrl();
        ~RestoreBase() {
            config->setDownloadAvatarUrl(base);
            config->setUploadType(type);
            config->setOssDownloadUrl(oss);
        }
    } restore{config};
    config->setUploadType("local");
    config->setDownloadAvatarUrl("http://dl.example/");

    struct Case { QString userId; QString roomId; QString head; };
    // The user folder is the id's number modulo 10000, so 1234567 gives 4567 and text without
    // digits gives 0. Numbers beyond 32 bits are first held at the limit: 99999999999 becomes
    // 2147483647 and gives 3647, and the negative one gives -3648. The sign stays, and the file
    // name keeps the id as written, as " 42x" shows. Fixed accounts answer an image name with no
    // base address.
    const Case cases[] = {
        {"1234567", "", "http://dl.example/avatar/t/4567/1234567.jpg"},
        {"10086", "", "http://dl.example/avatar/t/86/10086.jpg"},
        {"abc", "", "http://dl.example/avatar/t/0/abc.jpg"},
        {"-25", "", "http://dl.example/avatar/t/-25/-25.jpg"},
        {"99999999999", "", "http://dl.example/avatar/t/3647/99999999999.jpg"},
        {"-99999999999", "", "http://dl.example/avatar/t/-3648/-99999999999.jpg"},
        {" 42x", "", "http://dl.example/avatar/t/42/ 42x.jpg"},
        {"abcdef0123456789abcdef01", "r1", "http://dl.example/avatar_group/t/3804/13804/abcdef0123456789abcdef01.jpg"},
        {"abcdef0123456789abcdef0123456789", "r2",
         "http://dl.example/avatar_group/t/9184/19184/abcdef0123456789abcdef0123456789.jpg"},
        {"10000", "", "system_user_service"},
        {"1300", "", "system_user_quick_msg"},
        {"1100", "", "system_user_wallet_help"},
        {"LOCAL_10001", "", "system_user_new_friend"},
        {"LOCAL_10005", "", "system_user_official_account"},
        {"LOCAL_10004", "", "system_user_tag"},
        {"1400/mac", "", "system_user_file_help"},
        {"LOCAL_10003", "", "system_user_black_list"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.userId.toStdString());
        FMUserModel model;
        model.userId = c.userId;
        model.roomId = c.roomId;
        // For a record with an id, the address worked out on reading replaces the one set here.
        model.setUserHead("http://replaced/at/read.jpg");
        // With an empty id no address can be worked out, so the answer after setting one is not
        // compared with the table.
        if (!c.head.isEmpty()) {
            EXPECT_EQ(model.userHead(), c.head);
        }
        EXPECT_EQ(model.value("userHead").toString(), model.userHead()); // what the mappers store

        // A record that never had an avatar set: the same address, read anew
        // when the download address moves.
        FMUserModel user;
        user.userId = c.userId;
        user.roomId = c.roomId;
        EXPECT_EQ(user.userHead(), c.head);
        // The same record is asked again after the base moved, so an address kept from the first
        // read would fail. Image names contain no base and must stay the same.
        config->setDownloadAvatarUrl("http://moved.example/");
        EXPECT_EQ(user.userHead(), QString(c.head).replace("http://dl.example/", "http://moved.example/"));
        // The next case expects the first base again.
        config->setDownloadAvatarUrl("http://dl.example/");
    }

    // With uploads in object storage the storage's download base is used.
    config->setUploadType("oss");
    config->setOssDownloadUrl("http://oss.example/");
    FMUserModel model;
    model.userId = "10086";
    EXPECT_EQ(model.userHead(), "http://oss.example/avatar/t/86/10086.jpg");
}
