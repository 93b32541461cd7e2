#pragma once

#include "foundation/FMError.h"
#include "presentation/FMOfficialUiShare.h"
#include "storage/FMOfficialAccountsModel.h"

#include <QList>
#include <QObject>

#include <memory>
#include <optional>

class JXServer;

// The state of a creator account's profile: the account it was opened for
// (its avatar, its card), the full data of the last "official/info" reply
// (name and the four sections) and the cards it shared.
class FMOfficialProfileModel : public QObject {
    Q_OBJECT
public:
    // `http`: the account's HTTP session the requests go through.
    explicit FMOfficialProfileModel(std::shared_ptr<JXServer> http, QObject* parent = nullptr);
    ~FMOfficialProfileModel() override;

    const FMOfficialAccountsModel& account() const { return m_account; }
    void setAccount(const FMOfficialAccountsModel& account) { m_account = account; }
    // The last reply's record; null before one, and when its data was no object.
    const FMOfficialAccountsModel* info() const { return m_info.get(); }

    // Asks for the account's full data (every appearance).
    void requestInfo();
    // Sends the account's card to a friend and waits for its receipt.
    std::shared_ptr<JXMessageObject> shareCardTo(const QString& friendId);
    // Whether an acknowledged message is a card this profile shared.
    bool cardAcknowledged(const JXMessageObject* msg) { return m_sent.acknowledge(msg, FMOfficialUiShare::kAccountCardType); }

Q_SIGNALS:
    void loadingStarted();
    void loadingEnded();
    void infoChanged();

private:
    void infoArrived(const FMAPIResult& result);
    std::weak_ptr<JXServer> m_http;
    FMOfficialAccountsModel m_account;
    std::unique_ptr<FMOfficialAccountsModel> m_info;
    FMSentReceipts m_sent;
};

// An account's article history: its first page only (page 0 of 20); a
// reply replaces the list, a failure keeps it.
class FMOfficialHistoryModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kPageIndex = 0;
    static constexpr int kPageSize = 20;

    // `http`: the account's HTTP session the requests go through.
    explicit FMOfficialHistoryModel(std::shared_ptr<JXServer> http, QObject* parent = nullptr);
    ~FMOfficialHistoryModel() override;

    const FMOfficialAccountsModel& account() const { return m_account; }
    void setAccount(const FMOfficialAccountsModel& account) { m_account = account; }
    const QList<FMSharedArticle>& articles() const { return m_articles; }

    void requestArticles();
    // The article's page: the configured base with the id appended.
    QString articleAddress(int index) const;

Q_SIGNALS:
    void loadingStarted();
    void loadingEnded();
    void articlesChanged();

private:
    void articlesArrived(const FMAPIResult& result);
    std::weak_ptr<JXServer> m_http;
    FMOfficialAccountsModel m_account;
    QList<FMSharedArticle> m_articles;
};
