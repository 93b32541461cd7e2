// The stored profile of the signed-in user: read back at first use, written
// once 0.5 s after a burst of changes, never holding secrets, removed at logout.
#include "SignInFixture.h"

#include "contacts/FMNickManager.h"
#include "foundation/FMAccountScope.h"
#include "foundation/FMUserDefault.h"
#include "storage/FMDisplayNames.h"

#include <QJsonDocument>

using namespace logintest;

class LoginModel : public ::testing::Test {
protected:
    std::shared_ptr<ui_test::ManualClock> clock = std::make_shared<ui_test::ManualClock>();
    void SetUp() override {
        QSettings().clear();
        FMLoginModel::destroyInstance();
    }
    void TearDown() override {
        FMLoginModel::destroyInstance();
        QSettings().clear();
    }
    static QVariantMap stored() { return FMUserDefault::objectForKey(FMLoginModel::kWriteKey).toMap(); }
};

TEST_F(LoginModel, FirstUseReadsTheStoredProfile) {
    const struct {
        const char* name;
        QVariant stored;
        QString nickname;
    } cases[] = {
        {"a profile", QVariantMap{{"nickname", "Ann"}, {"userId", "5"}}, "Ann"},
        {"an empty dictionary", QVariantMap{}, ""},
        {"not a dictionary", QString("Ann"), ""},
        {"nothing", QVariant(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FMLoginModel::destroyInstance();
        FMUserDefault::setObject(c.stored, FMLoginModel::kWriteKey);
        EXPECT_EQ(FMLoginModel::sharedInstance()->value("userNickname").toString(), c.nickname);
    }
}

TEST_F(LoginModel, ABurstOfChangesIsWrittenOnceHalfASecondAfterTheLast) {
    auto model = FMLoginModel::sharedInstance();
    model->setClock(clock);
    model->fill({{"nickname", "A"}, {"userId", "7"}, {"password", "digest"}, {"userKey", "secret-key"}});
    clock->advance(0.4);
    model->fill({{"nickname", "B"}});
    clock->advance(0.4);
    EXPECT_TRUE(stored().isEmpty()) << "nothing written while changes keep coming";
    EXPECT_TRUE(model->isWritePending());
    model->fill({{"nickname", "C"}});
    clock->advance(0.49);
    EXPECT_TRUE(stored().isEmpty());
    clock->advance(0.02);
    EXPECT_FALSE(model->isWritePending());
    const QVariantMap s = stored();
    EXPECT_EQ(s.value("userId").toString(), "7");
    // What was stored reads back as the last values.
    FMLoginModel::destroyInstance();
    EXPECT_EQ(FMLoginModel::sharedInstance()->value("userNickname").toString(), "C");
    model = FMLoginModel::sharedInstance();
    model->setClock(clock);
    for (const QString& key : s.keys()) {
        EXPECT_NE(key, "password");
        EXPECT_NE(key, "userKey");
    }
    const QString text = QString::fromUtf8(QJsonDocument::fromVariant(s).toJson());
    EXPECT_FALSE(text.contains("digest"));
    EXPECT_FALSE(text.contains("secret-key"));

    // Logout removes it, with any write still pending.
    model->fill({{"nickname", "D"}});
    model->removeInfo();
    clock->advance(1.0);
    EXPECT_FALSE(FMUserDefault::objectForKey(FMLoginModel::kWriteKey).isValid());
}

// The stored form keeps the keys it always had: a number never given is
// stored as 0, the company as its text; none of a conversation row's
// bookkeeping or the device fields the record also carries.
TEST_F(LoginModel, TheStoredFormKeepsItsKeys) {
    auto model = FMLoginModel::sharedInstance();
    model->setClock(clock);
    model->fill({{"nickname", "A"}, {"userId", "7"}, {"companyId", 5}, {"birthday", 946684800}});
    model->writeInfo();
    const QVariantMap s = stored();
    for (const char* key : {"sex", "status", "type", "level", "isBeenBlack", "joinSeqNo", "timeSend"}) {
        ASSERT_TRUE(s.contains(key)) << key;
        EXPECT_EQ(s.value(key).toInt(), 0) << key;
    }
    EXPECT_EQ(s.value("companyId").toString(), "5");
    EXPECT_EQ(s.value("birthday").toLongLong(), 946684800);
    for (const char* key : {"timeCreate", "isMySend", "showRead", "lastInput", "isupdate", "model", "osVersion"})
        EXPECT_FALSE(s.contains(key)) << key;
}

// The endpoints reach it through the login record the application installs.
TEST_F(LoginModel, TheLoginRecordFillsTheSharedModel) {
    FMScopedWiring<FMLoginRecord> wiring(&FMLoginModel::loginRecord());
    FMLoginModel::sharedInstance()->setClock(clock);
    FMLoginRecords::get().fillLoginModel({{"nickname", "Eve"}, {"userId", "9"}}, "user/get");
    EXPECT_EQ(FMLoginModel::sharedInstance()->value("userNickname").toString(), "Eve");
    clock->advance(0.5);
    EXPECT_EQ(stored().value("userId").toString(), "9");
}

// The profile is written outside any session too (the login's own reply, a
// write still due when the session has ended): writing it asks none of the
// account's services, so the name a group shows is not part of it.
TEST_F(LoginModel, TheWriteOutsideASessionAsksNoAccountService) {
    FMScopedWiring<FMLoginRecord> wiring(&FMLoginModel::loginRecord());
    FMScopedWiring<FMDisplayNames> names(&FMNickManager::displayNames());
    FMLoginModel::sharedInstance()->setClock(clock);
    FMAccountScope::Outside outside;
    const int before = FMAccountScope::outsideReaches();
    FMLoginRecords::get().fillLoginModel({{"nickname", "Eve"}, {"userId", "9"}}, "user/login");
    clock->advance(0.5);
    const QVariantMap s = stored();
    EXPECT_EQ(s.value("userId").toString(), "9");
    EXPECT_EQ(s.value("name").toString(), "Eve");
    EXPECT_FALSE(s.contains("showNickNameInGroup"));
    EXPECT_EQ(FMAccountScope::outsideReaches(), before);
}
