#include "contacts/FMNewFriendManager.h"

#include "contacts/FMFriendServer.h"
#include "contacts/JXFriendObject.h"
#include "storage/FDBDatabase.h"
#include "storage/JXUserObject.h"
#include "foundation/FMLog.h"
#include "foundation/FMNotification.h"
#include "storage/FMMessageManager.h"
#include "storage/FMMessageTexts.h"
#include "storage/JXMessageType.h"
#include "storage/FMSQL.h"
#include "storage/FMStoreWrites.h"
#include "storage/JXMessageObject.h"

#include <QPointer>

FMNewFriendManager::FMNewFriendManager() : m_number(FMSQL::sharedInstance()->fetchNewFriendUnReadNum()) {}

FMSubscription FMNewFriendManager::subscribeMsgNumber(std::function<void(qint64)> handler) {
    if (handler) handler(m_number);
    return m_numberSubject.subscribe(std::move(handler));
}

void FMNewFriendManager::publish(qint64 number) {
    // The badge shows what the store keeps: a count read inside a
    // transaction shows once it commits, and never if it is rolled back.
    FDBDatabase::shared()->whenSettled([this, alive = std::weak_ptr<bool>(m_alive), number](bool kept) {
        if (!kept || !alive.lock()) return;
        m_number = number;
        m_numberSubject.sendNext(number);
    });
}

void FMNewFriendManager::getAllUnreadCount() { publish(FMSQL::sharedInstance()->fetchNewFriendUnReadNum()); }

void FMNewFriendManager::cleanNewFriendUnReadNum() {
    FMSQL::sharedInstance()->cleanNewFriendUnReadNum();
    publish(0);
}

bool FMNewFriendManager::hasPendingOwnRequest(const QString& peerId) {
    if (peerId.isEmpty()) return false;
    // A one-way relation is what an own request leaves in table "friend".
    const auto row = JXUserObject::sharedInstance()->getUserById(peerId);
    if (row && row->status == 1) return true;
    const auto request = JXFriendObject::requestOf(peerId);
    if (!request || request->isMySend().toInt() != 1) return false;
    const int type = request->type;
    return (type == 500 || type == 503) && request->status == 1;
}

bool FMNewFriendManager::doReceiveFriendRequest(const Msg& msg) {
    if (!msg || !msg->isAddFriendMsg()) return true;
    const int type = msg->typeValue();
    const bool makesFriend = !msg->getIsMySend() && (type == 501 || type == 508);
    // An own pending request vouches for a 501 only: a 508 claims the
    // friendship outright and waits for the server's word.
    if (!makesFriend || (type == 501 && hasPendingOwnRequest(msg->fromUserId()))) {
        apply(msg);
        return true;
    }
    qCInfo(lcContacts) << "friend event" << type << "without an own request: asking the server";
    // It waits in the store, with its record, until the server answers.
    const auto questions = FMServiceQuestions::sharedInstance();
    if (!questions->installed(FMWaitingQuestions::Kind::Friendship))
        questions->install(FMWaitingQuestions::Kind::Friendship, friendshipAsker());
    const QString peer = msg->fromUserId();
    return questions->keep(FMWaitingQuestions::Kind::Friendship, peer, peer, *msg);
}

FMServiceQuestions::Asker FMNewFriendManager::friendshipAsker() {
    FMServiceQuestions::Asker a;
    a.ask = [](const QString& peer, const QList<FMWaitingQuestions::Waiting>&,
               std::function<void(FMServiceQuestions::Answer)> answered) {
        FMFriendServer::get().confirmFriendship(peer, [answered](std::optional<bool> isFriend) {
            if (!isFriend) answered(std::nullopt);
            else answered(QVariantMap{{QStringLiteral("isFriend"), *isFriend}});
        });
    };
    a.settle = [](const QString&, const FMWaitingQuestions::Waiting& w, const QVariantMap& answer) {
        if (!answer.value(QStringLiteral("isFriend")).toBool()) {
            qCWarning(lcContacts) << "friend event refused: the server knows no such friendship";
            return true;
        }
        sharedInstance()->apply(w.record);
        return true;
    };
    return a;
}

void FMNewFriendManager::addFriendsNowLine(const Msg& msg) {
    if (!msg) return;
    JXMessageObject::LocalLine line;
    line.type = qint64(JXMessageTypeRemind);
    line.content = FMMessageTexts::L(QStringLiteral("JXMessageObject_BeFriendAndChat"));
    line.event = msg.get();
    // The chat and the list follow the new line.
    JXMessageObject::writeLocalLine(line, JXMessageObject::LocalLineShows::WithPreview);
}

void FMNewFriendManager::apply(const Msg& msg) {
    const int type = msg->typeValue();
    if (type == 508 && !msg->getIsMySend()) addFriendsNowLine(msg);
    if (type == 500 || type == 502) {
        // Shown in the chat with the peer as a text line: the service
        // carried an event, not this line.
        JXMessageObject::LocalLine line;
        line.content = msg->content;
        line.event = msg.get();
        JXMessageObject::writeLocalLine(line, JXMessageObject::LocalLineShows::Quiet);
    }
    JXFriendObject request;
    request.loadFromMessageObj(*msg);
    request.doWriteDb();
    request.notifyNewRequest();

    const auto row = JXFriendObject::requestOf(request.userId);
    msg->content = FMMessageManager::getNickAndLastContent(*msg);
    uint mode = 0;
    if (row && row->unReadMsgs < 1) {
        row->updateNewMsgUserId(row->userId, 1);
        mode = 1;
    }
    msg->updateUserLastMessage(mode);
    getAllUnreadCount();
}
