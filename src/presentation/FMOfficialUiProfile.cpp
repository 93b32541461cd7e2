/*
 * Loads an account's profile and its article list through two models that work alike. A request
 * takes hold of the server object, announces the wait, and passes the reply to infoArrived() or
 * articlesArrived(). These end the wait first and then replace what is held, but only on success.
 * The change signal comes last, so listeners read the new data.
 */
#include "presentation/FMOfficialUiProfile.h"

#include "foundation/versionManage.h"
#include "http/JXServer.h"

#include <QJsonObject>
#include <QPointer>

// --- Profile ---------------------------------------------------------------------------------

FMOfficialProfileModel::FMOfficialProfileModel(std::shared_ptr<JXServer> http, QObject* parent)
    : QObject(parent), m_http(std::move(http)) {}
FMOfficialProfileModel::~FMOfficialProfileModel() = default;

void FMOfficialProfileModel::requestInfo() {
    const auto http = m_http.lock();
    // Returns before loadingStarted(): without a server object no reply would come to end the
    // wait.
    if (!http) return;
    Q_EMIT loadingStarted();
    QPointer<FMOfficialProfileModel> self(this);
    // A failure ends the wait and is reported (the user opened the page):
    // the profile keeps what it showed.
    http->getOfficialInfoToMpId(m_account.mpId, [self](const FMAPIResult& result) {
        // The page may be closed before the reply arrives; the null QPointer then drops it.
        if (self) self->infoArrived(result);
    });
}

std::shared_ptr<JXMessageObject> FMOfficialProfileModel::shareCardTo(const QString& friendId) {
    auto msg = FMOfficialUiShare::sendAccountCardTo(friendId, m_account);
    m_sent.expect(msg);
    return msg;
}

void FMOfficialProfileModel::infoArrived(const FMAPIResult& result) {
    // Sent before the result is looked at, so a failure ends the wait too.
    Q_EMIT loadingEnded();
    if (!result.isSuccess()) return;
    if (result.data.typeId() == QMetaType::QVariantMap) {
        // A fresh record is filled, so no field of an earlier reply survives in the new one.
        m_info = std::make_unique<FMOfficialAccountsModel>();
        m_info->setFromJSON(result.data.toMap());
    } else {
        // A success without a map clears the profile, unlike a failure, and listeners are still
        // told; they must expect no info.
        m_info.reset();
    }
    Q_EMIT infoChanged();
}

// --- History ---------------------------------------------------------------------------------

FMOfficialHistoryModel::FMOfficialHistoryModel(std::shared_ptr<JXServer> http, QObject* parent)
    : QObject(parent), m_http(std::move(http)) {}
FMOfficialHistoryModel::~FMOfficialHistoryModel() = default;

void FMOfficialHistoryModel::requestArticles() {
    const auto http = m_http.lock();
    if (!http) return;
    Q_EMIT loadingStarted();
    QPointer<FMOfficialHistoryModel> self(this);
    // A failure is reported, as for the profile: the list stays.
    http->getOfficialArticleListToMpId(m_account.mpId, kPageIndex, kPageSize, [self](const FMAPIResult& result) {
        if (self) self->articlesArrived(result);
    });
}

QString FMOfficialHistoryModel::articleAddress(int index) const {
    // The index counts in m_articles, not in the server's list, and anything outside it gives an
    // empty address.
    if (index < 0 || index >= m_articles.size()) return {};
    return FMSharedArticle::articleUrl(versionManage::sharedInstance()->mpArticleUrl(), m_articles.at(index).articleId);
}

void FMOfficialHistoryModel::articlesArrived(const FMAPIResult& result) {
    Q_EMIT loadingEnded();
    if (!result.isSuccess()) return;
    // A "data" that is no list is an empty one.
    m_articles.clear();
    // Entries that are not maps are dropped, so later articles move up: of three entries with a
    // bad second one, the third gets index 1.
    for (const QVariant& v : result.data.typeId() == QMetaType::QVariantList ? result.data.toList() : QVariantList())
        if (v.typeId() == QMetaType::QVariantMap) m_articles << FMSharedArticle::fromJSON(QJsonObject::fromVariantMap(v.toMap()));
    Q_EMIT articlesChanged();
}
