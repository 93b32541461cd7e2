/*
 * Keeps the rows of blacklisted users in step with the server. A contact change other than a
 * member-list one asks for the list again, and a successful reply goes to applyReply, which builds
 * the rows afresh. Removing a user only sends a request and leaves the rows alone, so the row
 * stays until a later reply comes without it.
 */
#include "presentation/FMContactsBlacklist.h"

#include "api/FMAPICommand.h"
#include "api/FMFriendAPIs.h"
#include "foundation/FMChanges.h"
#include "foundation/JXConstant.h"
#include "storage/FMBaseModel.h"
#include "storage/FMUserModel.h"

#include <QPointer>

FMBlacklistModel::FMBlacklistModel(const QString& myUserId, QObject* parent)
    : FMRowListModel<FMBlacklistRowValue>(
          QStringLiteral("FMBlackListCell"), [](const FMBlacklistRowValue& r) { return r.userId; },
          [](const FMBlacklistRowValue& r) { return r.name; }, parent),
      m_me(myUserId) {
    // A change of the friend set (a removal, a new blacklisting) asks again,
    // once per turn of the event loop.
    m_contacts = FMChangeHub::shared().contacts().subscribe([this](const FMContactUpdate& u) {
        if (!u.has(FMContactUpdate::Members)) m_nextTurn.request(this, [this] { request(); });
    });
}

void FMBlacklistModel::request() {
    ++m_requests;
    // The reply may arrive after the model is destroyed; the guarded pointer is null by then and
    // the reply is dropped.
    QPointer<FMBlacklistModel> self(this);
    FMAPIServer::run(false, QStringLiteral("friends/blacklist"),
                     {{QStringLiteral("toUserId"), m_me}, {QStringLiteral("pageIndex"), 0},
                      {QStringLiteral("pageSize"), kPageSize}},
                     [self](const FMAPIResult& r) {
                         // A failed request keeps the rows already shown and emits no loaded().
                         if (!self || !r.isSuccess()) return;
                         self->applyReply(r.data);
                     });
}

void FMBlacklistModel::applyReply(const QVariant& data) {
    QList<FMBlacklistRowValue> rows;
    for (const QVariant& element : data.toList()) {
        if (element.typeId() != QMetaType::QVariantMap) continue;
        const auto user =
            FMBaseModel::yy_modelWithDictionary<FMUserModel>(element.toMap(), QStringLiteral("friends/blacklist"));
        // The user id is the row's key, which remove() looks up, so a record without one gets no
        // row.
        if (user->userId.isEmpty()) continue;
        const QString name = user->showNickName();
        // The name is filled in as plain text (no argument markers read in it).
        QString description = JXConstant::sharedInstance()->LocalizedWithStr(QStringLiteral("我已拉黑%@"));
        description.replace(QStringLiteral("%@"), name);
        rows << FMBlacklistRowValue{user->userId, name, description};
    }
    m_loaded = true;
    // An unchanged list is not set again, yet loaded() still goes out, so a listener also learns
    // of an empty or identical reply.
    if (rows != this->rows()) setRows(std::move(rows));
    Q_EMIT loaded();
}

bool FMBlacklistModel::remove(const QString& userId) {
    if (rowOfKey(userId) < 0) return false;
    auto api = std::make_shared<FMFriendRemoveBlackListAPI>();
    api->toUserId = userId;
    api->request()();
    return true;
}
