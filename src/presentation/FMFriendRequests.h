#pragma once

#include "foundation/FMSubject.h"
#include "presentation/FMNextTurn.h"
#include "presentation/FMRowModel.h"

#include <QMetaType>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class JXFriendObject;
class JXMessageObject;

// What a friend-request row offers, by who sent its last event, its type and
// the row's own state.
namespace FMFriendRequestButtons {
enum class Action { None, Accept, Reply, Follow, Greet };
struct Button {
    Action action = Action::None;
    QString titleKey; // the localised text's key; empty when hidden
    bool operator==(const Button&) const = default;
};
struct Offer {
    Button first;
    Button second;
    // The row's state to store when shown (a received request is marked -4).
    std::optional<int> markStatus;
    bool operator==(const Offer&) const = default;
};
Offer offerFor(bool mine, int type, int status);
} // namespace FMFriendRequestButtons

// One row of the friend requests: the last event with one peer.
struct FMFriendRequestRowValue {
    QString userId;
    QString name;
    QString time;    // "MM-dd HH:mm", empty without a time
    QString content; // the event text
    FMFriendRequestButtons::Offer offer;
    bool operator==(const FMFriendRequestRowValue&) const = default;
};
Q_DECLARE_METATYPE(FMFriendRequestRowValue)

// The friend requests, one row per peer, newest first. Follows the typed
// friend-request changes (read again on the next turn of the event loop).
class FMFriendRequestsModel : public FMRowListModel<FMFriendRequestRowValue> {
    Q_OBJECT
public:
    using Records = QList<std::shared_ptr<JXFriendObject>>;
    using Reader = std::function<Records()>;
    static Reader storeReader();

    explicit FMFriendRequestsModel(QObject* parent = nullptr);
    explicit FMFriendRequestsModel(Reader reader, QObject* parent = nullptr);

    void reload();
    static FMFriendRequestRowValue rowOf(const JXFriendObject& record);

private:
    void schedule();
    Reader m_reader;
    FMNextTurn m_nextTurn;
    FMSubscription m_requests;
};

// The friend requests page's commands. Each action names the peer by id
// (never by row), and the row is looked up again when the action runs.
class FMFriendRequestsReactor : public QObject {
    Q_OBJECT
public:
    explicit FMFriendRequestsReactor(FMFriendRequestsModel* model, QObject* parent = nullptr);

    // Accept: "friends/attention/add"; a "friends" reply sends 501 (request
    // passed), decided for this reply alone. False when the peer has no row
    // or an acceptance is running.
    bool accept(const QString& userId);
    // A reply (502) with the text; a follow (503); a greeting (500) with the
    // text. False when the peer has no row now or the text is empty.
    bool reply(const QString& userId, const QString& text);
    bool follow(const QString& userId);
    bool greet(const QString& userId, const QString& text);
    bool isAccepting() const { return !m_accepting.isEmpty(); }

    // The receipt of an own friend event: the acknowledged 501 leaves the
    // start-chat line in the chat with its addressee.
    void receiptArrived(const std::shared_ptr<JXMessageObject>& msg);

Q_SIGNALS:
    // How one acceptance ended: friends now, or an error (text for the user).
    void acceptFailed(const QString& userId, const QString& message);

private:
    std::shared_ptr<JXFriendObject> requestOf(const QString& userId) const;
    // A friend event to the peer of a row: 502 and 500 carry the text, 503 none.
    bool sendEvent(int type, const QString& userId, const QString& text);
    FMFriendRequestsModel* m_model;
    QString m_accepting;
    FMSubscription m_receipts;
};
