/*
 * Turns the reply of a user search into list rows and sends friend requests from them. Typed text
 * waits in a timer, then goes through searchNow() to the server; the reply becomes user records
 * and, from each record, a row. Records and rows share the user id as key, so a row action can
 * find the record behind its row. One friend request runs at a time. Callbacks hold a QPointer,
 * since the model may be gone when they run.
 */
#include "presentation/FMUserSearch.h"

#include "api/FMAPICommand.h"
#include "api/FMFriendAPIs.h"
#include "storage/FDBModel.h"
#include "storage/FMBaseModel.h"
#include "storage/FMUserModel.h"

#include <QPointer>

namespace FMUserSearch {

FMUserSearchRowValue::Action actionFor(int status, bool isMe) {
    using A = FMUserSearchRowValue::Action;
    // Tested before the status, so the own row has no button even when its status is -1 or 2.
    if (isMe) return A::None;
    if (status == -1) return A::Unblock;
    if (status == 2) return A::Chat;
    return A::Add;
}

QString titleOf(FMUserSearchRowValue::Action action) {
    using A = FMUserSearchRowValue::Action;
    switch (action) {
    case A::Unblock: return QStringLiteral("移除黑名单");
    case A::Chat: return QStringLiteral("发消息");
    case A::Add: return QStringLiteral("添加");
    case A::None: break;
    }
    return QString();
}

QVariantMap searchParams(int page, const QString& text) {
    QVariantMap p{{QStringLiteral("pageIndex"), page}, {QStringLiteral("pageSize"), 50}};
    if (!text.isEmpty()) p.insert(QStringLiteral("nickname"), text);
    return p;
}

int fromAddType(const QString& nickname, const QString& typed) {
    // contains() is true for an empty text, hence the first test. For the nickname "Anna", "nn"
    // gives 5 while "NN" and no text give 4.
    return !typed.isEmpty() && nickname.contains(typed) ? 5 : 4;
}

} // namespace FMUserSearch

FMUserSearchReactor::FMUserSearchReactor(const QString& myUserId, QObject* parent)
    : FMRowListModel<FMUserSearchRowValue>(
          QStringLiteral("FMSearchUserCell"), [](const FMUserSearchRowValue& r) { return r.userId; },
          [](const FMUserSearchRowValue& r) { return r.name; }, parent),
      m_me(myUserId) {}

QString FMUserSearchReactor::subtitle() const {
    return m_text.isEmpty() ? QStringLiteral("附近的用户") : QStringLiteral("搜索结果");
}

QString FMUserSearchReactor::emptyText() const {
    // The wording below goes by the text that was answered, not the one now typed, which may not
    // have been searched yet.
    if (!m_answered || rowCount() > 0) return QString();
    // The service finds people by nickname, and by phone number only those
    // who allow it: a number that finds no one is most often that.
    return m_answeredText.isEmpty() ? QStringLiteral("附近暂时没有其他用户")
                                    : QStringLiteral("没有找到用户。可以按昵称查找；按手机号只能找到开启了“允许通过手机号搜索我”的用户。");
}

void FMUserSearchReactor::textChanged(const QString& text) {
    m_text = text;
    if (m_typing) m_typing->invalidate();
    QPointer<FMUserSearchReactor> self(this);
    // Keys at 0.0 s and 0.3 s give one search at 0.8 s, with the text as it stands then.
    m_typing = JXTimerSource::shared()->schedule(kTypingDelay, false, [self] {
        if (self) self->searchNow(self->m_text);
    });
}

void FMUserSearchReactor::searchNow(const QString& text) {
    m_text = text;
    if (m_searching) {
        // The running search's reply would be stale: search again after it.
        m_again = true;
        return;
    }
    m_searching = true;
    m_again = false;
    m_searchedText = text;
    ++m_searches;
    QPointer<FMUserSearchReactor> self(this);
    FMAPIServer::run(false, QStringLiteral("nearby/user"), FMUserSearch::searchParams(0, text),
                     [self](const FMAPIResult& r) {
                         if (!self) return;
                         self->m_searching = false;
                         // A reply overtaken by a newer text is dropped. A failed one changes
                         // nothing either, so the rows of the last good answer stay.
                         if (r.isSuccess() && !self->m_again) {
                             self->applyReply(r.data);
                             self->m_answered = true;
                             self->m_answeredText = self->m_searchedText;
                         }
                         // With "a" running, "ab" and "abc" arriving lead to one more search, for
                         // "abc", and searched() comes after that one. m_searching is cleared
                         // first, or searchNow() would queue again instead of starting.
                         if (self->m_again) self->searchNow(self->m_text);
                         else Q_EMIT self->searched();
                     });
}

FMUserSearchRowValue FMUserSearchReactor::rowOf(const FMUserModel& user, const QString& myUserId) {
    FMUserSearchRowValue row;
    row.userId = user.userId;
    row.name = user.showNickName();
    row.account = user.account;
    row.sex = user.sex;
    row.status = user.status;
    row.action = FMUserSearch::actionFor(user.status, !myUserId.isEmpty() && user.userId == myUserId);
    row.actionTitle = FMUserSearch::titleOf(row.action);
    return row;
}

void FMUserSearchReactor::applyReply(const QVariant& data) {
    // A reply that is no list leaves the rows and records as they were.
    if (data.typeId() != QMetaType::QVariantList) return;
    QList<FMUserSearchRowValue> rows;
    m_records.clear();
    for (const QVariant& element : data.toList()) {
        if (element.typeId() != QMetaType::QVariantMap) continue;
        const QVariantMap entry = element.toMap();
        const QVariant idValue = entry.value(QStringLiteral("userId"));
        // The id may come as text or as a number; 10005 becomes "10005", so the local lookup works
        // for both.
        const QString id = idValue.typeId() == QMetaType::QString ? idValue.toString()
                           : idValue.isValid()                    ? QString::number(idValue.toLongLong())
                                                                  : QString();
        std::shared_ptr<FMUserModel> user = id.isEmpty() ? nullptr : FDBModel::FDB_read<FMUserModel>(id);
        if (user) {
            // The stored relation is ours; the reply's is the server's view.
            const int status = user->status;
            // Merging can overwrite the status too, so it is put back afterwards: stored 2 and
            // reply 0 still give a chat button.
            user->yy_modelSetWithDictionary(FMBaseModel::fm_processJsonBeforeToModel(entry, QStringLiteral("nearby/user")));
            user->status = status;
        } else {
            user = FMBaseModel::yy_modelWithDictionary<FMUserModel>(entry, QStringLiteral("nearby/user"));
        }
        // A user listed twice keeps the first row; a second one would share its key.
        if (user->userId.isEmpty() || m_records.contains(user->userId)) continue;
        m_records.insert(user->userId, user);
        rows << rowOf(*user, m_me);
    }
    setRows(std::move(rows));
}

bool FMUserSearchReactor::add(const QString& userId) {
    const auto user = m_records.value(userId);
    if (!user || !m_adding.isEmpty()) return false;
    m_adding = userId;
    auto api = std::make_shared<FMAddFriendAPI>();
    api->toUserId = userId;
    api->toUserNickName = user->userNickname();
    api->fromAddType = uint(FMUserSearch::fromAddType(user->userNickname(), m_text));
    QPointer<FMUserSearchReactor> self(this);
    api->completion = [self, userId](const FMAPIResult& r) {
        if (!self) return;
        // Cleared before the signal, so a listener may call add() again at once.
        self->m_adding.clear();
        using O = FMUserSearch::AddOutcome;
        O outcome = O::Error;
        if (r.isSuccess()) {
            switch (FMAddFriendAPI::replyOf(r.data)) {
            case FMAddFriendAPI::Reply::Requested: outcome = O::Requested; break;
            case FMAddFriendAPI::Reply::Friends: outcome = O::Friends; break;
            default: break;
            }
        }
        if (outcome == O::Friends) {
            // A search may have replaced the list while the request ran, so the row and the record
            // are both looked up again and may be missing.
            const int row = self->rowOfKey(userId);
            if (const auto rec = self->m_records.value(userId)) rec->status = 2;
            if (row >= 0) self->updateRow(row, rowOf(*self->m_records.value(userId), self->m_me));
        }
        Q_EMIT self->addFinished(userId, outcome);
    };
    api->request()();
    return true;
}
