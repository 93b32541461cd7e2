#pragma once

#include "contacts/FMServiceQuestions.h"
#include "foundation/FMSingleton.h"
#include "foundation/FMSubject.h"

#include <QString>

#include <functional>
#include <memory>

class JXMessageObject;

// Entry point of incoming friend events and holder of the unread mark of the
// friend-request conversation "LOCAL_10001". One per account session.
//
// A "request passed" (501) or "added without verification" (508) makes the
// sender a friend, so it is taken only when the server's record of the peer
// confirms the friendship (a 501 also when this account has a request to
// that peer pending); otherwise the event changes nothing. Until the server
// answers, the event waits in the store (FMServiceQuestions), in the
// next session too. A taken 508 leaves the "friends now" line in the chat.
class FMNewFriendManager : public FMSingleton {
    Q_GADGET
    FM_ACCOUNT_SINGLETON(FMNewFriendManager)
public:
    using Msg = std::shared_ptr<JXMessageObject>;

    // Applies an incoming friend event (types 500-599; anything else is
    // ignored), or keeps it waiting for the server's word; false when it
    // could not be kept (it must not be acknowledged then).
    bool doReceiveFriendRequest(const Msg& msg);
    // What asks the server about a friendship waiting in the store and
    // applies it once the server confirms it.
    static FMServiceQuestions::Asker friendshipAsker();

    // Reads the unread mark of "LOCAL_10001" and publishes it.
    void getAllUnreadCount();
    void cleanNewFriendUnReadNum();

    // The latest unread mark; a subscriber hears the current value first.
    qint64 msgNumber() const { return m_number; }
    FMSubjectT<qint64>& msgNumberDidChangeSubject() { return m_numberSubject; }
    [[nodiscard]] FMSubscription subscribeMsgNumber(std::function<void(qint64)> handler);

    // Whether a request of the own account to the peer is still open.
    static bool hasPendingOwnRequest(const QString& peerId);

    // The line that the two are friends now, in the chat with the peer.
    static void addFriendsNowLine(const Msg& msg);

private:
    FMNewFriendManager();
    void apply(const Msg& msg);
    void publish(qint64 number);

    qint64 m_number = 0;
    FMSubjectT<qint64> m_numberSubject;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
