/*
 * Carries out what the user does to a row of the conversation list and keeps the unread total and
 * the application badge up to date. Each act starts from a conversation id, and the row's record
 * is looked up in the model at that moment. Pin and mute go out as server requests, while read
 * state and deletion go to the local store. Changes in the model come back as signals that queue
 * one recount, and each login fetches the latest chats.
 */
#include "presentation/FMConversationListActions.h"

#include "api/FMFriendAPIs.h"
#include "api/FMGroupSettingsAPI.h"
#include "api/FMHistoryAPI.h"
#include "im/JXXMPP.h"
#include "presentation/FMConversationListModel.h"
#include "storage/FDBServer.h"
#include "storage/FMKeptDeletion.h"
#include "storage/FMUnReadManager.h"
#include "storage/JXMsgAndUserObject.h"
#include "storage/JXUserObject.h"

FMConversationListActions::FMConversationListActions(FMConversationListModel* model, std::shared_ptr<JXXMPP> im,
                                                     std::shared_ptr<FMUnReadManager> unread,
                                                     std::function<QString()> openConversation, QObject* parent)
    : QObject(parent), m_model(model), m_im(std::move(im)), m_unread(std::move(unread)),
      m_openConversation(std::move(openConversation)) {
    if (m_model) {
        // Any change of the rows may change the total: counted once on the
        // next turn, not once per changed row (a pass over every row each).
        const auto recount = [this] {
            // The flag stands for one queued recount, so a burst of fifty changed rows still costs
            // one pass.
            if (m_recountDue) return;
            m_recountDue = true;
            QMetaObject::invokeMethod(this, [this] {
                // A direct call of recountUnread() in the meantime clears the flag, and the queued
                // call then has nothing left to do.
                if (m_recountDue) recountUnread();
            }, Qt::QueuedConnection);
        };
        connect(m_model, &QAbstractItemModel::dataChanged, this, recount);
        connect(m_model, &QAbstractItemModel::rowsInserted, this, recount);
        connect(m_model, &QAbstractItemModel::rowsRemoved, this, recount);
        connect(m_model, &QAbstractItemModel::modelReset, this, recount);
    }
    // Every authentication (the first and each reconnection) fetches what
    // changed meanwhile.
    if (m_im)
        connect(m_im.get(), &JXXMPP::loginStateChanged, this, [this](int state) {
            if (state == 1) syncLastChats();
        });
}

FMConversationListActions::~FMConversationListActions() = default;

FMConversationRows::Item FMConversationListActions::itemOf(const QString& conversationId) const {
    if (!m_model || conversationId.isEmpty()) return nullptr;
    return m_model->itemAt(m_model->rowOfConversation(conversationId));
}

FMConversationListActions::Screen FMConversationListActions::screenFor(const QString& conversationId) {
    // These two ids have screens of their own; any other id that is not empty opens as a chat.
    if (conversationId == QLatin1String("1300")) return Screen::NewsFlash;
    if (conversationId == QLatin1String("LOCAL_10005")) return Screen::OfficialAccounts;
    return conversationId.isEmpty() ? Screen::None : Screen::Chat;
}

FMConversationListActions::Opening FMConversationListActions::open(const QString& conversationId) {
    Opening opening;
    if (conversationId.isEmpty()) return opening;
    // The conversation already on screen is not opened twice: the caller gets an untouched
    // Opening, and the unread count is not cleared.
    if (m_openConversation && m_openConversation() == conversationId) return opening;
    opening.screen = screenFor(conversationId);
    opening.conversationId = conversationId;
    // An id without a row in the list still opens, only with no name and no group flag filled in.
    if (const auto item = itemOf(conversationId); item && item->user) {
        opening.name = item->user->showNickName();
        opening.isGroup = item->user->isGroup();
    }
    FDBServer::clearUnRead(conversationId);
    // Counted at once instead of on the next turn, so the badge is set before the caller goes on;
    // this also settles a recount that was still queued.
    recountUnread();
    return opening;
}

QList<FMConversationRows::MenuItem> FMConversationListActions::menuFor(const QString& conversationId) const {
    const auto item = itemOf(conversationId);
    return item && item->user ? FMConversationRows::menuItems(*item->user) : QList<FMConversationRows::MenuItem>();
}

void FMConversationListActions::perform(const QString& conversationId, FMConversationRows::MenuItem::Action action) {
    using MenuItem = FMConversationRows::MenuItem;
    const auto item = itemOf(conversationId);
    if (!item || !item->user) return;
    // Only what the row's menu offers runs.
    bool offered = false;
    // The menu is worked out again from the record as it is now, so an action picked from a menu
    // that no longer fits the row does nothing.
    for (const MenuItem& m : FMConversationRows::menuItems(*item->user)) offered = offered || m.action == action;
    if (!offered) return;
    const FMUserModel& user = *item->user;
    switch (action) {
    case MenuItem::TogglePin:
    case MenuItem::ToggleMute: {
        const bool pin = action == MenuItem::TogglePin;
        // The value sent is the reverse of the record's present state: a pinned chat sends false,
        // an unpinned one true. The record itself is not changed here.
        const bool on = pin ? !user.isOpenTopChat() : !user.offlineNoPushMsg;
        // Groups and single chats use different requests: a group is named by its room id, a
        // friend by the user id.
        if (user.isGroup()) {
            auto api = std::make_shared<FMSetGroupNoPushMsgAPI>();
            api->roomId = user.roomId;
            api->type = pin ? FMSetGroupNoPushMsgAPI::TypePin : FMSetGroupNoPushMsgAPI::TypeNoPush;
            api->isOn = on;
            api->request()();
        } else {
            auto api = std::make_shared<FMSetFriendNoPushMsgAPI>();
            api->toUserId = user.userId;
            api->type = pin ? FMSetFriendNoPushMsgAPI::Pinned : FMSetFriendNoPushMsgAPI::DoNotDisturb;
            api->offlineNoPushMsg = on;
            api->request()();
        }
        break;
    }
    case MenuItem::ToggleRead:
        // Works as a switch between read and unread: a count of 5 becomes 0, and a count of 0
        // becomes 1 to mark the chat unread.
        FDBServer::setUnReadMsgs(conversationId, user.unReadMsgs >= 1 ? 0 : 1);
        break;
    case MenuItem::Delete: {
        // Announced Removed once stored (a lock another process holds on
        // the file puts it off till then): a chat showing it covers itself.
        FMKeptDeletion::deleteConversationHere(conversationId);
        // The detail side is asked to close only when it shows the very conversation being
        // deleted.
        if (m_openConversation && m_openConversation() == conversationId) Q_EMIT closeDetail(conversationId);
        break;
    }
    }
}

qint64 FMConversationListActions::unreadTotal() const {
    // With no recount pending the stored total is still right. While one is queued, the sum is
    // taken fresh from the model, but the badge and the stored total are left for the recount to
    // set.
    if (!m_recountDue) return m_total;
    return m_model ? m_model->unreadTotal(m_openConversation ? m_openConversation() : QString()) : 0;
}

qint64 FMConversationListActions::recountUnread() {
    // Cleared before counting, so that a row change arriving from here on queues a new recount.
    m_recountDue = false;
    const qint64 total = m_model ? m_model->unreadTotal(m_openConversation ? m_openConversation() : QString()) : 0;
    if (m_unread) m_unread->setupAppdelegationBadge(total);
    m_total = total;
    return total;
}

void FMConversationListActions::syncLastChats() {
    auto api = std::make_shared<FMGetLastChatListAPI>();
    // The callback captures nothing of this object, so a reply that comes after its destruction
    // can still be merged. A failed request is handed on as well, together with its error.
    api->onList = [](const QVariantList& entries, const FMError& error) {
        // The merge announces the rows it writes: the list reads just those.
        FMGetLastChatListAPI::applyOutcome(entries, error, kMergeDelay);
    };
    api->request()();
}
