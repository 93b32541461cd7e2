#pragma once

// A fresh account and database per test, Chinese texts, UTC times, the
// store's hooks and the burst clock reset afterwards.

#include "storage/FMUserModel.h"
#include "foundation/FMChanges.h"
#include "foundation/FMNotificationCenter.h"
#include "foundation/JXConstant.h"
#include "foundation/TimeUtil.h"
#include "storage/FMDisplayNames.h"
#include "storage/FMOpenConversation.h"
#include "storage/FMMessageTexts.h"
#include "storage/FMNewMsgBurst.h"
#include "storage/JXMessageObject.h"
#include "storage/StorageTestSupport.h"
#include "support/ManualClock.h"

#include <QHash>
#include <QSettings>
#include <map>

namespace store_test {

using namespace storage_test;

inline const QString kMe = QStringLiteral("10001");
inline const QString kPeer = QStringLiteral("20002");
inline const QString kRoom = QStringLiteral("5f2b9c0e8a1d4e7f9b3c2a10"); // 24 characters

inline QString L(const QString& key) { return FMMessageTexts::L(key); }

// A burst clock driven by hand: time moves only when a test says so, and the
// deferred checks run when their time comes.
struct ManualClock {
    std::shared_ptr<quibtest::ManualClock> source = std::make_shared<quibtest::ManualClock>(1.0);

    std::shared_ptr<JXTimerSource> clock() const { return source; }
    void advance(qint64 ms) { source->advance(double(ms) / 1000.0); }
    // Drops the checks still waiting.
    void clearDue() { source->cancelAll(); }
};

// A received one-to-one text from the peer.
inline std::shared_ptr<JXMessageObject> incoming(const QString& id, const QString& text = QStringLiteral("hi")) {
    auto m = std::make_shared<JXMessageObject>();
    m->messageId = id;
    m->setFromUserId(kPeer);
    m->setToUserId(kMe);
    m->fromUserName = QStringLiteral("Peer");
    m->type = qint64(1);
    m->content = text;
    m->timeSend = 1700000000.0;
    m->isRead = qint64(0);
    return m;
}
// A received group text from a member.
inline std::shared_ptr<JXMessageObject> groupIncoming(const QString& id, const QString& from = QStringLiteral("30003"),
                                                     const QString& text = QStringLiteral("hi")) {
    auto m = incoming(id, text);
    m->setFromUserId(from);
    m->fromUserName = QStringLiteral("Member");
    m->setToUserId(kRoom);
    return m;
}

// A conversation row of table "friend".
inline FMUserModel makeRow(const QString& userId, int userType = 0, int status = 2) {
    FMUserModel row;
    row.userId = userId;
    row.setUserType(userType);
    row.status = status;
    if (userType == 10) row.roomId = QStringLiteral("r") + userId.left(6);
    return row;
}
inline QVariantMap friendRow(const QString& userId) {
    const auto rows = FDBDatabase::shared()->FDB_executeQuery(
        QStringLiteral("SELECT * FROM friend WHERE userId=?"), {userId});
    return rows && !rows->isEmpty() ? rows->first() : QVariantMap();
}
inline QList<QVariantMap> messageRows(const QString& key) {
    const auto rows = FDBDatabase::shared()->FDB_executeQuery(
        QStringLiteral("SELECT * FROM \"msg_%1\" ORDER BY messageNo").arg(key));
    return rows ? *rows : QList<QVariantMap>();
}

class StoreTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        QSettings settings;
        signIn(kMe);
        signedIn.account.nick = QStringLiteral("Me");
        settings.setValue(QStringLiteral("kLocalLanguage"), QStringLiteral("zh"));
        settings.remove(QStringLiteral("kLOGIN_IS_NOT_HIDE_CHAT_KEY"));
        // The account is always kMe: its file is emptied for every test.
        settings.remove(FDBDatabase::resetFlagName(kMe.toUpper()));
        FMFileManager::sharedManager()->setFileDBPath(QString());
        FDBDatabase::shared()->close();
        FDBDatabase::shared()->setAccountId(kMe);
        JXConstant::destroyInstance();
        TimeUtil::setTimeZoneId("UTC");
        FMNewMsgBurst::shared().setClock(clock.clock());
    }
    void TearDown() override {
        FMNewMsgBurst::shared().setClock(nullptr);
        TimeUtil::setTimeZoneId(QByteArray());
        QSettings().remove(QStringLiteral("kLocalLanguage"));
        QSettings().remove(QStringLiteral("kLOGIN_IS_NOT_HIDE_CHAT_KEY"));
        JXConstant::destroyInstance();
    }

    // Names as the display-name resolver would give them.
    struct Names : FMDisplayNames {
        QHash<QString, QString> byId;
        QString showNickName(const QString& userId, const QString&) const override { return byId.value(userId); }
    };

    // The conversation on screen.
    struct Shown : FMOpenConversation {
        QString id;
        QString currentChatUserId() const override { return id; }
    };

    ManualClock clock;
    Shown shown;
    FMScopedWiring<FMOpenConversation> shownGuard{&shown};
    Names resolver;
    QHash<QString, QString>& names = resolver.byId;
    FMScopedWiring<FMDisplayNames> namesGuard{&resolver};
};

// Collects the announcements of new messages (the typed New change) while it
// lives, each as a post whose object is the record it carried.
struct Announced {
    QList<FMNotificationInfo> posts;
    FMSubscription token;
    Announced()
        : token(FMChangeHub::shared().messages().subscribe([this](const FMMessageUpdate& u) {
              if (!u.has(FMMessageUpdate::New)) return;
              FMNotificationInfo info;
              info.object = u.record;
              posts << info;
          })) {}
};

// Collects the notifications of one name while it lives.
struct Observed {
    QList<FMNotificationInfo> posts;
    FMSubscription token;
    explicit Observed(const QString& name)
        : token(FMNotificationCenter::defaultCenter().addObserver(
              name, [this](const FMNotificationInfo& info) { posts << info; })) {}
};

} // namespace store_test
