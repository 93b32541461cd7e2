/*
 * Sends tag changes to the server and, once one is accepted, fetches the whole tag list again.
 * Each change goes through send(), which hands the outcome to the caller and then runs the
 * change's own success step. That step asks for the new list, in most cases after firing a
 * confirmation subject. A refused change starts no fetch, so the stored tags stay as they were.
 */
#include "api/FMFriendTagManager.h"

#include "api/FMFriendAPIs.h"
#include "foundation/FMChanges.h"
#include "foundation/FMReports.h"
#include "foundation/JXConstant.h"
#include "http/JXServer.h"
#include "storage/FMFriendTagModel.h"
#include "storage/FMSQL.h"

namespace {

// The Chinese text is itself the lookup key and is read as UTF-8, so this source must stay UTF-8
// encoded.
QString L(const char* key) { return JXConstant::sharedInstance()->LocalizedWithStr(QString::fromUtf8(key)); }

} // namespace

bool FMFriendTagRequestAPI::apiHandlesCode(qint64 code) const { return !JXServer::endsLogin(code); }

void FMFriendTagRequestAPI::apiDoError(const QVariant& reply) {
    const FMError error = errorOfReply(reply);
    // The report goes out before the base class handles the same reply. A code that ends the login
    // skips it and gets only the base handling.
    if (apiHandlesCode(error.serverCode)) FMReports::send({FMReport::Kind::FriendTagRefused, FMAPIResult{{}, error}});
    FMAPIRequest::apiDoError(reply);
}

void FMFriendTagManager::send(const QString& action, const QVariantMap& fields,
                              std::function<void(const QVariant& data)> applied, std::function<void(bool)> ended) {
    auto api = std::make_shared<FMFriendTagRequestAPI>();
    api->action = action;
    api->fields = fields;
    // The success steps capture a bare `this`, so send() keeps a weak pointer to the account's
    // manager and skips them once it is gone.
    auto weak = std::weak_ptr<FMFriendTagManager>(sharedInstance());
    api->completion = [weak, applied, ended](const FMAPIResult& result) {
        // The caller hears the outcome even when the manager is gone. The pointer is tested
        // afterwards, so the success step is also skipped if this callback ends the session.
        if (ended) ended(result.isSuccess());
        if (result.isSuccess() && weak.lock() && applied) applied(result.data);
    };
    api->request()();
}

// Nothing is stored here: the list fetched after each change replaces the
// stored tags as a whole, so the store and the screens change together.
void FMFriendTagManager::friendTagAdd(const QString& tagName, std::function<void(bool)> ended) {
    send(
        QStringLiteral("friendGroup/add"), {{QStringLiteral("groupName"), tagName}},
        [this](const QVariant&) {
            // The subject fires before the list is asked for, so a screen reading the stored tags
            // at this moment cannot count on finding the new one.
            addFriendTagSubject().sendNext(L("添加成功！"));
            refresh();
        },
        std::move(ended));
}

void FMFriendTagManager::friendTagUpdate(const QString& tagId, const QString& tagName, std::function<void(bool)> ended) {
    send(
        QStringLiteral("friendGroup/update"), {{QStringLiteral("groupId"), tagId}, {QStringLiteral("groupName"), tagName}},
        [this](const QVariant&) {
            updateFriendTagNameSubject().sendNext(L("更改成功！"));
            refresh();
        },
        std::move(ended));
}

void FMFriendTagManager::friendTagDelete(const QString& tagId) {
    send(QStringLiteral("friendGroup/delete"), {{QStringLiteral("groupId"), tagId}}, [this](const QVariant&) {
        deleteFriendTagSubject().sendNext(L("删除成功！"));
        refresh();
    });
}

void FMFriendTagManager::friendTagUpdateFriendToUserId(const QString& friendId, const QString& tagIdStr) {
    send(QStringLiteral("friendGroup/updateFriend"),
         {{QStringLiteral("toUserId"), friendId}, {QStringLiteral("groupIdStr"), tagIdStr}}, [this](const QVariant&) {
             updateTagsListToUserSubject().sendNext(L("更改成功！"));
             refresh();
         });
}

void FMFriendTagManager::friendTagUpdateTagUserList(const QString& tagId, const QString& userIdListStr) {
    send(QStringLiteral("friendGroup/updateGroupUserList"),
         {{QStringLiteral("groupId"), tagId},
          {QStringLiteral("userIdListStr"), userIdListStr.isNull() ? QString(QLatin1String("")) : userIdListStr}},
         [this](const QVariant&) { refresh(); });
}

QList<std::shared_ptr<FMFriendTagModel>> FMFriendTagManager::getFriendTagListFromSQL() const {
    return FMSQL::sharedInstance()->fetchTagList();
}

void FMFriendTagManager::getFriendTagListOnlyOnceInLauchAPP() {
    if (m_isRequestTagList) return;
    // Set before the request goes out, so a second call during the first fetch is turned away too.
    // refresh() ignores the flag, so later changes still fetch.
    m_isRequestTagList = true;
    refresh();
}

void FMFriendTagManager::refresh() {
    auto api = std::make_shared<FMTagListAPI>();
    api->reportsWaiting = false;
    api->request()();
}
