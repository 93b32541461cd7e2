/*
 * Applies official-account replies to the store and hands the manager's results to its
 * subscribers. An endpoint's apiDoSuccess changes the store first and calls the base last. The
 * manager's requests pass through prepare, which must set the flags and the completion before the
 * request is started.
 */
#include "api/FMOfficialAPIs.h"

#include "foundation/FMReports.h"
#include "foundation/JXConstant.h"
#include "storage/FMSQL.h"

#include <QPointer>

// A reply that is not a list leaves the stored accounts untouched, while an empty list still
// counts as a replacement.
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

void FMOfficialAccountsManager::prepare(FMAPIRequest& api, std::function<void(const QVariant& data)> succeeded) {
    api.reportsWaiting = true;
    // A refusal is reported with the server's own text, and only that.
    api.reportsFailure = false;
    // Copies `succeeded`, since the completion outlives this call.
    api.completion = [succeeded](const FMAPIResult& result) {
        if (result.isSuccess()) {
            if (succeeded) succeeded(result.data);
        } else if (result.error.kind != FMError::Kind::Refused && !result.error.isTransportLevel()) {
            FMReports::send({FMReport::Kind::OfficialRefused, result});
        }
    };
}

void FMOfficialAccountsManager::officialAccountsMenuListToMpId(const QString& mpId) {
    if (mpId.isEmpty()) return;
    auto api = std::make_shared<FMOfficialMenuListAPI>();
    api->userId = mpId;
    // Becomes null if the manager is destroyed, so a late reply is dropped.
    QPointer<FMOfficialAccountsManager> self(this);
    prepare(*api, [self](const QVariant& data) {
        if (!self) return;
        // Counted before sending, so a subscriber reading menuRequests() already sees this reply
        // included.
        ++self->m_menuRequests;
        self->m_menuList.sendNext(FMOfficialAccountsMenuModel::listFromJSON(data));
    });
    api->request()();
}

void FMOfficialAccountsManager::unFollowOfficialAccountsToMpId(const QString& mpId) {
    auto api = std::make_shared<FMOfficialUnfollowAPI>();
    api->mpId = mpId;
    QPointer<FMOfficialAccountsManager> self(this);
    // The id is captured by value because the reply is ignored and the subject must name the
    // account. The report goes out even when the manager is gone.
    prepare(*api, [self, mpId](const QVariant&) {
        FMReports::send(FMReport::Kind::OfficialUnfollowed);
        if (self) self->m_unFollow.sendNext(mpId);
    });
    api->request()();
}
