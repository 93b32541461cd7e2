#include "api/FMOfficialAPIs.h"

#include "foundation/FMReports.h"
#include "foundation/JXConstant.h"
#include "storage/FMSQL.h"

#include <QPointer>

void FMOfficialFollowListAPI::apiDoSuccess(const QVariant& data) {
    // The reply is the whole followed list (one page of 1000): what it no
    // longer names was unfollowed elsewhere and leaves the store as well.
    if (data.typeId() == QMetaType::QVariantList &&
        !FMOfficialAccountsStore::replaceOfficialAccountsList(FMOfficialAccountsModel::listFromJSON(data)))
        qWarning("the followed official accounts could not be stored");
    FMAPIRequest::apiDoSuccess(data);
}

void FMOfficialUnfollowAPI::apiDoSuccess(const QVariant& data) {
    FMOfficialAccountsStore::deleteOfficialAccount(mpId);
    FMAPIRequest::apiDoSuccess(data);
}

FMOfficialAccountsManager::FMOfficialAccountsManager(QObject* parent) : QObject(parent) {}

FMOfficialAccountsManager* FMOfficialAccountsManager::sharedManager() {
    static FMOfficialAccountsManager* manager = new FMOfficialAccountsManager;
    return manager;
}

void FMOfficialAccountsManager::prepare(FMAPIRequest& api) {
    api.reportsWaiting = true;
    // A refusal is reported with the server's own text, and only that.
    api.reportsFailure = false;
    api.doError = [](const QVariant& reply) {
        FMError refused;
        refused.userInfo = reply;
        FMReports::send({FMReport::Kind::OfficialRefused, FMAPIResult{{}, refused}});
    };
}

void FMOfficialAccountsManager::officialAccountsMenuListToMpId(const QString& mpId) {
    if (mpId.isEmpty()) return;
    auto api = std::make_shared<FMOfficialMenuListAPI>();
    api->userId = mpId;
    prepare(*api);
    QPointer<FMOfficialAccountsManager> self(this);
    api->doSuccess = [self](const QVariant& data) {
        if (!self) return;
        ++self->m_menuRequests;
        self->m_menuList.sendNext(FMOfficialAccountsMenuModel::listFromJSON(data));
    };
    api->request()();
}

void FMOfficialAccountsManager::unFollowOfficialAccountsToMpId(const QString& mpId) {
    auto api = std::make_shared<FMOfficialUnfollowAPI>();
    api->mpId = mpId;
    prepare(*api);
    QPointer<FMOfficialAccountsManager> self(this);
    api->doSuccess = [self, mpId](const QVariant&) {
        FMReports::send(FMReport::Kind::OfficialUnfollowed);
        if (self) self->m_unFollow.sendNext(mpId);
    };
    api->request()();
}
