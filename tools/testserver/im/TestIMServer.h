#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include "net/HeldPort.h"

#include <functional>
#include <limits>
#include <memory>

class QTcpServer;

namespace Message {
class ChatMessage;
class OffChatMessage;
} // namespace Message

namespace quibtest {

// The IM server's side of the protocol on 127.0.0.1, for tests and local
// try-outs: checks the authentication digests made from the shared build
// settings, answers with a status and a session mask, acknowledges chat
// messages with a per-conversation sequence number, relays them to the
// other account or holds them as offline messages, answers group join, exit
// and pull requests, and records receipts and pings. A record relayed to a
// receiver stays on its books until that receiver's receipt (command 11)
// names it: what is left unacknowledged goes to the receiver again at its
// next authentication, with the offline messages, as a service does. Every answer can be
// scripted and the transport disturbed (split writes, delayed or dropped
// acknowledgements, error frames, dropped connections).
class TestIMServer : public QObject {
    Q_OBJECT
public:
    struct AuthScript {
        int status = 1;
        bool withhold = false;     // send no answer at all
        QString resources;         // e.g. "pc,mac"
        QString mcode;             // the number the session mask is made from; random when empty
    };

    // Delay of one acknowledgement in ms, or -1 to drop it.
    using AckPolicy = std::function<int(const Message::ChatMessage&)>;

    explicit TestIMServer(QObject* parent = nullptr);
    ~TestIMServer() override;

    // Listens on 127.0.0.1 (0 = any free port); the port stays held while
    // the server lives, so it can stop and start on it again.
    bool start(quint16 port = 0);
    // Stops listening and closes every connection; its port then refuses.
    void stop();
    quint16 port() const;

    // Once an account is added, authentication needs its token.
    void addAccount(const QString& userId, const QString& token);
    // Answers to the next authentications of a user, in order; afterwards
    // the default answer.
    void scriptAuth(const QString& userId, const QList<AuthScript>& replies);
    void setDefaultAuth(const AuthScript& reply) { m_defaultAuth = reply; }
    // An answer to the user's live connection, asked or not.
    void sendAuthReply(const QString& userId, const AuthScript& reply);

    // The server's clock (ms since 1970): what it keeps beside each message
    // as the time it took it, by which group pulls and the history are
    // answered, whatever the sender's clock wrote. The machine's clock
    // unless set.
    void setClock(std::function<qint64()> nowMs) { m_clock = std::move(nowMs); }
    qint64 nowMs() const;

    void setAckPolicy(AckPolicy policy) { m_ackPolicy = std::move(policy); }
    // Writes go out in pieces of `bytes` (0 = whole), `delayMs` apart.
    void setWriteChunkSize(int bytes, int delayMs = 1);
    // Status of every join or exit answer.
    void setGroupReplyStatus(int status) { m_groupReplyStatus = status; }
    // Closes each new connection as soon as its authentication arrives.
    void setDropOnAuth(bool drop) { m_dropOnAuth = drop; }
    // Chat messages taken from a connection are relayed with the head's
    // sender set to the connection's user (as a real server does); off by
    // default, so a test can relay a forged head.
    void setStampsSender(bool stamp) { m_stampsSender = stamp; }

    void sendError(const QString& userId, const QString& messageId, int code, const QString& arg);
    void sendLoginConflict(const QString& userId);
    void dropConnection(const QString& userId);
    // Bytes as they are, unframed (broken or hand-made frames).
    void sendRaw(const QString& userId, const QByteArray& bytes);
    // A frame of any command, masked as the connection stands.
    void sendFrame(const QString& userId, int command, const QByteArray& body);
    // --- hostile traffic (records and frames a well-behaved server never sends)
    // A frame whose first byte is `marker` instead of 4, masked as the
    // connection stands.
    void sendFrameWithMarker(const QString& userId, int command, const QByteArray& body, char marker);
    // Answers an authentication that was withheld (the connection is not
    // online yet, so sendAuthReply cannot reach it).
    void answerPendingAuth(const QString& userId, const AuthScript& reply);
    // The code of the error frame (command -1, naming the message) with
    // which the service refuses a room frame from someone who is not in the
    // room: it is neither numbered, kept nor relayed, and not acknowledged.
    static constexpr int kNotInRoom = -4;
    // A group message from someone else: numbered, kept for group pulls and
    // relayed to the room's members that are online; refused (answers 0)
    // when its sender is not in the room.
    qint64 postGroupMessage(const Message::ChatMessage& message);
    // A group event the service posts about a member's act (joined, left,
    // a shared file): every member online gets it, the actor's own client
    // too, as the service tells all of them.
    qint64 postRoomEvent(const Message::ChatMessage& message);
    // A one-to-one message from an account that need not be connected:
    // numbered, logged and relayed (or held offline) like one sent over a
    // connection. Answers its number (0 for a type that carries none).
    qint64 postChatMessage(const Message::ChatMessage& message);
    // A record as the server relays what `senderId` wrote over its own
    // connection: the head names that sender (with `resource`), whatever the
    // body claims, as a real server stamps it; then numbered and relayed as
    // postChatMessage or postGroupMessage do, by the head's chat type, to the
    // receiver or room the head's "to" names. A test writes the
    // body a hostile client would (another sender, another group). A room
    // frame of a sender not in the room is refused as the service refuses
    // it (kNotInRoom, to the sender's connection when it has one; answers 0).
    qint64 relayAs(const QString& senderId, const Message::ChatMessage& message,
                   const QString& resource = QStringLiteral("pc"));
    // Messages with these ids are numbered and logged but never handed to
    // `receiver`, live or offline (a repair test's lost messages).
    void withholdFrom(const QString& receiver, const QSet<QString>& messageIds);

    // Every kept message (isKeptType), in the order it was relayed.
    struct LoggedMessage {
        QString conversation;   // "chat:<a>,<b>" (ids sorted) or "room:<id>"
        qint64 seqNo = 0;       // 0: a type without numbers
        QByteArray chat;        // the ChatMessage with its number
        qint64 takenMs = 0;     // when the server took it, on its clock
    };
    const QList<LoggedMessage>& messageLog() const { return m_log; }
    static QString chatConversation(const QString& a, const QString& b);
    static QString roomConversation(const QString& roomId) { return QStringLiteral("room:") + roomId; }
    // Types that carry a conversation number (the client's list).
    static bool isNumberedType(int type);
    // Types the server keeps for its history and message actions.
    static bool isKeptType(int type);
    // The room's members as the service holds them. Once the service names
    // a room's members, a join makes no one else a member of it (answered
    // with kJoinRefused); a room it never named takes in whoever joins. A
    // room's history is read by its members alone, each what the room took
    // while it was in: every period of its membership is kept (what came
    // before its first join is its first period's), so a member who left
    // and came back reads nothing of what was written while it was out.
    static constexpr int kJoinRefused = -1;
    void addRoomMember(const QString& roomId, const QString& userId);
    void removeRoomMember(const QString& roomId, const QString& userId);
    bool isRoomMember(const QString& roomId, const QString& userId) const {
        return m_roomMembers.value(roomId).contains(userId);
    }
    // Whether the user may read what the room took at `takenMs` (the
    // server's clock): what came while it was a member, and before it first
    // joined.
    bool readsRoom(const QString& roomId, const QString& userId, qint64 takenMs) const;
    // The room's last sequence number (0 while it numbered none).
    qint64 roomSequence(const QString& roomId) const { return m_sequences.value(roomConversation(roomId)); }

    // The numbered messages (with when each was taken), the messages held
    // for offline users, the rooms' histories and members, and when each
    // user's last session ended: kept across a restart. The accounts' tokens
    // come back with their sessions.
    QJsonObject state() const;
    void restoreState(const QJsonObject& state);

    // --- what happened ---------------------------------------------------
    int connectionCount() const { return m_connectionCount; }      // accepted so far
    int openConnections() const;
    int authCount(const QString& userId) const { return m_authCount.value(userId); }
    bool isOnline(const QString& userId) const;
    QList<QStringList> receiptBatches(const QString& userId) const { return m_receipts.value(userId); }
    // The receipts' id texts exactly as they arrived (one per receipt frame).
    QStringList receiptTexts(const QString& userId) const { return m_receiptTexts.value(userId); }
    int pings(const QString& userId) const { return m_pings.value(userId); }
    int ackCount(const QString& messageId) const { return m_ackCount.value(messageId); }
    int relayCount(const QString& messageId) const { return m_relayCount.value(messageId); }
    int chatCount(const QString& userId) const { return m_chatCount.value(userId); }   // chat frames taken in
    // The ChatMessage bodies taken in from the user, resends included, in order.
    QList<QByteArray> chatsTaken(const QString& userId) const { return m_chatsTaken.value(userId); }
    // Frames of a command that arrived from the user, authenticated or not.
    int frameCount(const QString& userId, int command) const { return m_frames.value(userId).value(command); }
    QList<QStringList> pullRequests(const QString& userId) const { return m_pulls.value(userId); }
    // The end time each of those asked up to (milliseconds, as sent).
    QList<qint64> pullEndTimes(const QString& userId) const { return m_pullEnds.value(userId); }
    // Join and exit requests: room id and whether it was an exit.
    QList<QPair<QString, bool>> groupRequests(const QString& userId) const { return m_groupRequests.value(userId); }
    int offlineQueued(const QString& userId) const;
    // The ids of the records relayed to the user that no receipt of it has
    // named yet, in the order they were relayed.
    QStringList unacknowledged(const QString& userId) const;
    // The ids of the records handed over at the user's last authentication
    // (those left unacknowledged, then those held while it was away).
    QStringList handedOverAtSignIn(const QString& userId) const { return m_handedOver.value(userId); }
    // When the user's last authenticated connection ended, on the server's
    // clock (ms); 0 while none has.
    qint64 lastOfflineMs(const QString& userId) const { return m_lastOffline.value(userId); }

Q_SIGNALS:
    void connectionAccepted();
    void authenticated(const QString& userId);
    void frameReceived(const QString& userId, int command);

private:
    struct Connection;

    void accept();
    void onFrame(Connection* c, int command, const QByteArray& body);
    void onAuth(Connection* c, const QByteArray& body);
    void onChat(Connection* c, const QByteArray& body);
    void onGroupRequest(Connection* c, const QByteArray& body, bool isExit);
    void onPull(Connection* c, const QByteArray& body);
    void answerAuth(Connection* c, const AuthScript& script);
    void send(Connection* c, int command, const QByteArray& body);
    void pump(Connection* c);
    // To `receiver`, or the body's receiver when none is given (one to one).
    void relay(const Message::ChatMessage& message, const QString& senderId, const QString& receiver = QString(),
               bool toSenderToo = false);
    qint64 number(Message::ChatMessage& message, const QString& senderId, bool* isNew);
    // Membership of a room, and which of its history a user may pull (the
    // entry at `index` of the room's history).
    void joined(const QString& roomId, const QString& userId);
    void left(const QString& roomId, const QString& userId);
    bool pulls(const QString& roomId, const QString& userId, qsizetype index) const;
    void deliverOffline(Connection* c);
    // A record handed to `receiver` (its body, read as an OffChatMessage when
    // sent again), kept until acknowledged.
    void awaitReceipt(const QString& receiver, const QString& messageId, const QByteArray& offlineForm);
    void receiptFrom(const QString& userId, const QStringList& messageIds);
    void closed(Connection* c);
    // A room frame of `senderId`, who is not in its room: refused (true),
    // told to `sender` (none: told to no one).
    bool refusedOutsideRoom(const Message::ChatMessage& message, const QString& senderId, Connection* sender);
    void deleteClosed();
    Connection* online(const QString& userId) const;
    static QString conversationKey(const Message::ChatMessage& message);
    static void stampSender(Message::ChatMessage& message, const QString& userId);

    QTcpServer* m_server = nullptr;
    std::unique_ptr<HeldPort> m_portHold;
    QList<Connection*> m_connections;
    QList<Connection*> m_closed; // deleted on a later turn, or with the server
    QHash<QString, Connection*> m_online;
    QHash<QString, QString> m_tokens;
    QHash<QString, QList<AuthScript>> m_authScripts;
    AuthScript m_defaultAuth;
    AckPolicy m_ackPolicy;
    int m_chunkSize = 0;
    int m_chunkDelayMs = 1;
    int m_groupReplyStatus = 1;
    bool m_dropOnAuth = false;
    bool m_stampsSender = false;

    QHash<QString, qint64> m_sequences;              // per conversation
    QHash<QString, qint64> m_numbered;               // sender + message id -> its sequence number
    QHash<QString, QSet<QString>> m_withheld;        // receiver -> message ids never handed over
    QList<LoggedMessage> m_log;
    QHash<QString, QList<QByteArray>> m_offline;     // user -> held OffChatMessages
    struct Unacknowledged {
        QString messageId;
        QByteArray offline;   // sent again as an OffChatMessage
    };
    QHash<QString, QList<Unacknowledged>> m_unacknowledged; // receiver -> relayed, no receipt yet
    QHash<QString, QList<QByteArray>> m_roomHistory; // room -> OffChatMessages
    QHash<QString, QList<qint64>> m_roomTaken;       // room -> when each of them was taken
    QHash<QString, qint64> m_lastOffline;            // user -> when its last connection ended
    std::function<qint64()> m_clock;
    QHash<QString, QSet<QString>> m_roomMembers;
    // One period of a user's membership of a room: from the room's history
    // as it stood when it joined (its first period: from the beginning) to
    // the history as it stood when it left (-1: still in), with when each
    // happened on the server's clock.
    struct Period {
        qsizetype from = 0;
        qint64 fromMs = std::numeric_limits<qint64>::min();
        qsizetype to = -1;
        qint64 toMs = 0;
    };
    QHash<QString, QHash<QString, QList<Period>>> m_periods; // room -> user -> its periods, oldest first
    QSet<QString> m_serviceRooms;                    // rooms whose members the service names

    int m_connectionCount = 0;
    QHash<QString, int> m_authCount;
    QHash<QString, QList<QStringList>> m_receipts;
    QHash<QString, QStringList> m_receiptTexts;
    QHash<QString, int> m_pings;
    QHash<QString, int> m_ackCount;
    QHash<QString, int> m_relayCount;
    QHash<QString, int> m_chatCount;
    QHash<QString, QList<QByteArray>> m_chatsTaken;
    QHash<QString, QHash<int, int>> m_frames;
    QHash<QString, QList<QStringList>> m_pulls;
    QHash<QString, QList<qint64>> m_pullEnds;
    QHash<QString, QList<QPair<QString, bool>>> m_groupRequests;
    QHash<QString, QStringList> m_handedOver;
};

} // namespace quibtest
