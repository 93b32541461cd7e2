#pragma once

#include "api/FMAPIRequest.h"
#include "foundation/FMSubject.h"
#include "storage/FMOfficialAccountsModel.h"

#include <QList>
#include <QObject>

// The official-account endpoints. Each sends its own fields as parameters.

// "official/followList": a page of the accounts the user follows. A reply
// that is a list replaces the stored followed accounts (accounts no longer
// listed leave the store) before the completion.
class FMOfficialFollowListAPI : public FMAPIRequest {
    Q_GADGET
    FM_MODEL(FMOfficialFollowListAPI)
    Q_PROPERTY(qint64 pageIndex MEMBER pageIndex)
    Q_PROPERTY(qint64 pageSize MEMBER pageSize)
public:
    static constexpr qint64 kPageSize = 1000;
    qint64 pageIndex = 0;
    qint64 pageSize = kPageSize;

    QString apiUrl() const override { return QStringLiteral("official/followList"); }
    void apiDoSuccess(const QVariant& data) override;
    AnswerWrites apiAnswerWrites() const override { return AnswerWrites::StoredThenEnds; }
};

// "official/menu/list": the account's menu; the parameter is named "userId"
// but carries the account's mpId. Not sent without an id.
class FMOfficialMenuListAPI : public FMAPIRequest {
    Q_GADGET
    FM_MODEL(FMOfficialMenuListAPI)
    Q_PROPERTY(QString userId MEMBER userId)
public:
    QString userId;

    QString apiUrl() const override { return QStringLiteral("official/menu/list"); }
    bool apiIsCanRequest() const override { return !userId.isEmpty(); }
};

// "official/unfollow": on success the account leaves the stored list.
class FMOfficialUnfollowAPI : public FMAPIRequest {
    Q_GADGET
    FM_MODEL(FMOfficialUnfollowAPI)
    Q_PROPERTY(QString mpId MEMBER mpId)
public:
    QString mpId;

    QString apiUrl() const override { return QStringLiteral("official/unfollow"); }
    void apiDoSuccess(const QVariant& data) override;
    AnswerWrites apiAnswerWrites() const override { return AnswerWrites::StoredThenEnds; }
};

// "official/baseInfo" (the conversation's info button) and "official/info"
// (the profile): one account record as "data".
class FMOfficialBaseInfoAPI : public FMAPIRequest {
    Q_GADGET
    FM_MODEL(FMOfficialBaseInfoAPI)
    Q_PROPERTY(QString mpId MEMBER mpId)
public:
    QString mpId;
    QString apiUrl() const override { return QStringLiteral("official/baseInfo"); }
    bool apiIsCanRequest() const override { return !mpId.isEmpty(); }
};

class FMOfficialInfoAPI : public FMAPIRequest {
    Q_GADGET
    FM_MODEL(FMOfficialInfoAPI)
    Q_PROPERTY(QString mpId MEMBER mpId)
public:
    QString mpId;
    QString apiUrl() const override { return QStringLiteral("official/info"); }
    bool apiIsCanRequest() const override { return !mpId.isEmpty(); }
};

// "official/article/list": a page of the account's published articles.
class FMOfficialArticleListAPI : public FMAPIRequest {
    Q_GADGET
    FM_MODEL(FMOfficialArticleListAPI)
    Q_PROPERTY(QString mpId MEMBER mpId)
    Q_PROPERTY(qint64 pageIndex MEMBER pageIndex)
    Q_PROPERTY(qint64 pageSize MEMBER pageSize)
public:
    QString mpId;
    qint64 pageIndex = 0;
    qint64 pageSize = 20;
    QString apiUrl() const override { return QStringLiteral("official/article/list"); }
};

// Asks for an account's menu and unfollows accounts, and tells every screen
// through its subjects (hot: only values sent after subscribing). A refused
// request is reported (OfficialRefused, with the server's "resultMsg") and
// sends nothing; a transport failure only ends the waiting. Main thread.
class FMOfficialAccountsManager : public QObject {
    Q_OBJECT
public:
    using MenuList = QList<FMOfficialAccountsMenuModel>;

    static FMOfficialAccountsManager* sharedManager();

    // Sends nothing for an empty id.
    void officialAccountsMenuListToMpId(const QString& mpId);
    void unFollowOfficialAccountsToMpId(const QString& mpId);

    // Every successful menu reply, possibly empty. It names no account.
    FMSubjectT<MenuList>& menuListSubject() { return m_menuList; }
    // Every successful unfollow, with the mpId asked for.
    FMSubjectT<QString>& unFollowSubject() { return m_unFollow; }

    // Requests answered so far (tests): menu and unfollow.
    int menuRequests() const { return m_menuRequests; }

private:
    explicit FMOfficialAccountsManager(QObject* parent = nullptr);
    // Reports the waiting, and a refusal with the server's text; a
    // success goes to `succeeded`.
    static void prepare(FMAPIRequest& api, std::function<void(const QVariant& data)> succeeded);

    FMSubjectT<MenuList> m_menuList;
    FMSubjectT<QString> m_unFollow;
    int m_menuRequests = 0;
};
