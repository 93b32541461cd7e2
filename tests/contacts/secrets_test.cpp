// Secrets carried by user records (the login password, the pay and hidden-chat
// passwords) are never properties: no JSON form, and neither mapper ever
// writes them to a table, whichever record class or write path is used.
#include "storage/FDBDatabase.h"
#include "storage/FDBTableName.h"
#include "storage/FMSQL.h"
#include "storage/FMSQLModelManager.h"
#include "storage/FMUserModel.h"
#include "storage/JXUserObject.h"
#include "storage/StorageTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace storage_test;

namespace {

// Each text is distinctive, so a hit in the raw file bytes can only come from the secret itself
// and not from a column name or other data.
const QString kLogin = QStringLiteral("login-pw-7c1e9a");
const QString kPay = QStringLiteral("pay-pw-52b0d4");
const QString kOldPay = QStringLiteral("old-pay-pw-e83f11");
const QString kHidden = QStringLiteral("hidden-pw-0a6d27");

// Every byte of the account database and its side files.
QByteArray databaseBytes() {
    // The path is taken before the database is closed, and the files are read only after that, so
    // the search sees what the closed connection left on disk.
    const QString path = FDBDatabase::shared()->dbPath();
    FDBDatabase::shared()->close();
    QByteArray all;
    const QFileInfo db(path);
    // The trailing * matches the database file and any file whose name begins with the same name,
    // so text left in a journal beside it is searched too.
    for (const QFileInfo& f : db.dir().entryInfoList({db.fileName() + "*"}, QDir::Files)) {
        QFile file(f.absoluteFilePath());
        if (file.open(QIODevice::ReadOnly)) all += file.readAll();
    }
    return all;
}

// Fills all four secrets, whereas newerRecord leaves password unset. Apart from that and the id,
// the two records hold the same values.
FMUserModel olderRecord(const QString& id) {
    FMUserModel u;
    u.userId = id;
    u.setUserNickname(QStringLiteral("carrier"));
    u.status = 2;
    u.password = kLogin;
    u.payPassword = kPay;
    u.oldPayPassword = kOldPay;
    u.hideChatPassword = kHidden;
    return u;
}

FMUserModel newerRecord(const QString& id) {
    FMUserModel u;
    u.userId = id;
    u.setUserNickname(QStringLiteral("carrier"));
    u.status = 2;
    u.payPassword = kPay;
    u.oldPayPassword = kOldPay;
    u.hideChatPassword = kHidden;
    return u;
}

} // namespace

class SecretsTest : public StorageTest {};

TEST_F(SecretsTest, NoMapperWritesASecretOfAUserRecord) {
    struct Case { const char* path; std::function<bool()> write; };
    // The order matters: the last case updates the row of "20004", which an earlier case wrote.
    // The six writes therefore leave five rows.
    const Case cases[] = {
        {"older record, first mapper insert", [] { auto u = olderRecord("20001"); return JXUserObject::sharedInstance()->insert(u); }},
        {"older record, first mapper write", [] { auto u = olderRecord("20002"); return u.FDB_write(); }},
        {"older record, second mapper insert",
         [] { return FMSQL::sharedInstance()->fm_insert(olderRecord("20003"), QStringLiteral("userId")); }},
        {"newer record, first mapper write", [] { auto u = newerRecord("20004"); return u.FDB_write(); }},
        {"newer record, second mapper insert",
         [] { return FMSQL::sharedInstance()->fm_insert(newerRecord("20005"), QStringLiteral("userId")); }},
        {"newer record, second mapper update", [] {
             auto u = newerRecord("20004");
             return FMSQL::FDB_update(u);
         }},
    };
    for (const Case& c : cases) EXPECT_TRUE(c.write()) << c.path;

    // The rows are counted before databaseBytes closes the database. Without the count, writes
    // that stored nothing would also pass the search for secrets.
    const auto rows = FDBDatabase::shared()->FDB_executeQuery(QStringLiteral("SELECT count(*) AS n FROM friend"));
    ASSERT_TRUE(rows && !rows->isEmpty());
    EXPECT_EQ(rows->first().value("n").toInt(), 5); // every record arrived

    const QByteArray bytes = databaseBytes();
    // A search through no bytes would find no secret and prove nothing, so an empty read has to
    // stop the test.
    ASSERT_FALSE(bytes.isEmpty());
    for (const QString& secret : {kLogin, kPay, kOldPay, kHidden})
        EXPECT_FALSE(bytes.contains(secret.toUtf8())) << secret.toStdString();
}

TEST(Secrets, AreNoPropertiesAndNoMappedColumns) {
    const FMUserModel older = olderRecord("20010");
    const FMUserModel newer = newerRecord("20011");
    // The JSON form is checked for the values rather than the key names, so a secret that came out
    // under another key would be found as well.
    for (const QString& text : {older.fm_modelToJSONString(), newer.fm_modelToJSONString()})
        for (const QString& secret : {kLogin, kPay, kOldPay, kHidden})
            EXPECT_FALSE(text.contains(secret)) << secret.toStdString();

    struct Case { const char* name; bool secret; };
    // isPayPassword contains the word PayPassword and still must not count as secret, so matching
    // on part of a name would fail here.
    const Case names[] = {{"password", true},       {"payPassword", true}, {"oldPayPassword", true},
                          {"hideChatPassword", true}, {"loginToken", true}, {"rsaMsgPrivateKey", true},
                          {"isPayPassword", false},   {"dhMsgPublicKey", false}, {"userId", false}};
    for (const Case& c : names) EXPECT_EQ(FDBTableName::isSecretColumn(c.name), c.secret) << c.name;

    // Joins the columns of the first mapper (FDB_keysSet) with those of the second
    // (getMapperList). A column that both map appears twice, which does no harm.
    QStringList mapped = FMUserModel().FDB_keysSet() + FMSQLModelManager::getMapperList(&FMUserModel::staticMetaObject);
    for (const QString& column : mapped) EXPECT_FALSE(FDBTableName::isSecretColumn(column)) << column.toStdString();
}
