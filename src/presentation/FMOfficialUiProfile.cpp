#include "presentation/FMOfficialUiProfile.h"

#include "foundation/versionManage.h"
#include "http/JXConnection.h"
#include "http/JXServer.h"

#include <QJsonObject>

namespace {
const char kInfo[] = "official/info";
const char kArticles[] = "official/article/list";

bool isAction(const JXServerResult::Request& r, const char* action) {
    return r && r->action == QLatin1String(action);
}
} // namespace

// --- Profile ---------------------------------------------------------------------------------

FMOfficialProfileModel::FMOfficialProfileModel(std::shared_ptr<JXServer> http, QObject* parent)
    : QObject(parent), m_http(std::move(http)) {}
FMOfficialProfileModel::~FMOfficialProfileModel() = default;

void FMOfficialProfileModel::requestInfo() {
    if (const auto http = m_http.lock()) http->getOfficialInfoToMpId(m_account.mpId, this);
}

std::shared_ptr<JXMessageObject> FMOfficialProfileModel::shareCardTo(const QString& friendId) {
    auto msg = FMOfficialUiShare::sendAccountCardTo(friendId, m_account);
    m_sent.expect(msg);
    return msg;
}

void FMOfficialProfileModel::didServerConnectStart(const Request& r) {
    if (isAction(r, kInfo)) Q_EMIT loadingStarted();
}

void FMOfficialProfileModel::didServerResultSucces(const Request& r, const std::optional<QVariantMap>& dict,
                                                   const std::optional<QVariantList>&) {
    Q_EMIT loadingEnded();
    if (!isAction(r, kInfo)) return;
    if (dict) {
        m_info = std::make_unique<FMOfficialAccountsModel>();
        m_info->setFromJSON(*dict);
    } else {
        m_info.reset();
    }
    Q_EMIT infoChanged();
}

std::optional<int> FMOfficialProfileModel::didServerResultFailed(const Request&, const std::optional<QVariantMap>&) {
    Q_EMIT loadingEnded();
    return 0;
}

std::optional<int> FMOfficialProfileModel::didServerConnectError(const Request&, const FMError&) {
    Q_EMIT loadingEnded();
    return 0;
}

// --- History ---------------------------------------------------------------------------------

FMOfficialHistoryModel::FMOfficialHistoryModel(std::shared_ptr<JXServer> http, QObject* parent)
    : QObject(parent), m_http(std::move(http)) {}
FMOfficialHistoryModel::~FMOfficialHistoryModel() = default;

void FMOfficialHistoryModel::requestArticles() {
    if (const auto http = m_http.lock())
        http->getOfficialArticleListToMpId(m_account.mpId, kPageIndex, kPageSize, this);
}

QString FMOfficialHistoryModel::articleAddress(int index) const {
    if (index < 0 || index >= m_articles.size()) return {};
    return FMSharedArticle::articleUrl(versionManage::sharedInstance()->mpArticleUrl(), m_articles.at(index).articleId);
}

void FMOfficialHistoryModel::didServerConnectStart(const Request& r) {
    if (isAction(r, kArticles)) Q_EMIT loadingStarted();
}

void FMOfficialHistoryModel::didServerResultSucces(const Request& r, const std::optional<QVariantMap>&,
                                                   const std::optional<QVariantList>& array) {
    Q_EMIT loadingEnded();
    if (!isAction(r, kArticles)) return;
    // A "data" that is no list is an empty one.
    m_articles.clear();
    for (const QVariant& v : array.value_or(QVariantList()))
        if (v.typeId() == QMetaType::QVariantMap) m_articles << FMSharedArticle::fromJSON(QJsonObject::fromVariantMap(v.toMap()));
    Q_EMIT articlesChanged();
}

std::optional<int> FMOfficialHistoryModel::didServerResultFailed(const Request&, const std::optional<QVariantMap>&) {
    Q_EMIT loadingEnded();
    return 0;
}

std::optional<int> FMOfficialHistoryModel::didServerConnectError(const Request&, const FMError&) {
    Q_EMIT loadingEnded();
    return 0;
}
