#pragma once

#include "im/JXPacket.h"
#include "foundation/FMMessageKey.h"
#include "foundation/FMReports.h"
#include "foundation/JXTimerSource.h"
#include "storage/FMReceivedTime.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class FMIdentity;
class QTcpSocket;
class JXMessageObject;
class JXRoomObject;
class JXRoomPool;
class JXGroupRenames;
class JXArrivals;
class JXSendStateRows;
namespace Message {
class ChatMessage;
}

// The IM session: one TCP connection to the IM server, authenticated with the
// signed-in user's token, kept alive with pings and re-established after
// drops; every chat message the client sends goes through it and is tracked
// until the server acknowledges it. Lives on the main thread: socket
// callbacks, timers and all calls run there.
//
// The application has one session (sharedInstance), filled and emptied by the
// account session. Tests may build their own
// sessions with their own identity and clock. What the user should hear of
// it reports (FMReports), never shows; the message store is called
// directly, and so is the sequence check (JXSynSeqNo); the friend requests
// through JXXMPPDelegate.
class JXSynSeqNo;

class JXXMPP : public QObject {
    Q_OBJECT
public:
    using Msg = std::shared_ptr<JXMessageObject>;

    // The application's session: null while no account session has filled the
    // slot.
    static std::shared_ptr<JXXMPP> sharedInstance();
    static void setSharedInstance(std::shared_ptr<JXXMPP> session);
    static void destoryInstance();

    // `timers` gives the clock and run-loop timers (the process clock when
    // null); `identity` the signed-in account the session speaks for
    // (not owned; when null, whichever identity is installed at each read).
    explicit JXXMPP(std::shared_ptr<JXTimerSource> timers = nullptr, FMIdentity* identity = nullptr,
                    QObject* parent = nullptr);
    ~JXXMPP() override;

    FMIdentity& identity() const;

    // The server's clock as this session reckons it now: a frame's arrival.
    FMReceivedTime::ServerClock arrivalClock() const;
    // Places a received record in time by the road it came and its arrival
    // (JXArrivals), however many turns later it is decoded.
    void placeArrival(JXMessageObject& record, FMReceivedTime::Road road, const FMReceivedTime::ServerClock& arrival);

    // Whether the delivery state of what this session sends (send state,
    // sequence number, conversation row) is written to the account's store;
    // the records change either way. Off for a second session in a process
    // whose database belongs to another account.
    void setStoresOutgoing(bool value) { m_storesOutgoing = value; }
    bool storesOutgoing() const { return m_storesOutgoing; }

    // Received chat records (commands 10 and 16) are handed, one by one and
    // in arrival order, to processMsg on the main queue; processMsg passes
    // them to this handler (tests); without one they are processed and stored.
    using MessageHandler = std::function<void(const Msg&)>;
    void setMessageHandler(MessageHandler handler) { m_messageHandler = std::move(handler); }

    // --- session ---------------------------------------------------------
    // Asks the server configuration again (the IM server's address in it may
    // have changed) and calls `done` once it is in or could not be had.
    // While connecting keeps failing, each further attempt waits for it;
    // without one the configuration read at sign-in is used throughout.
    using ConfigurationRefresh = std::function<void(std::function<void()> done)>;
    void setConfigurationRefresh(ConfigurationRefresh refresh) { m_configurationRefresh = std::move(refresh); }
    // Attempts in a row that ended without an authenticated session.
    int failedAttempts() const { return m_failedAttempts; }
    void login();
    void logout();
    void disconnect();
    // The account's session ended: no timer of this session fires any more
    // (a window may still hold the object).
    void stopTimers();
    // -1 offline, 0 connecting or authenticating, 1 authenticated.
    int isLogined() const { return m_isLogined; }
    bool isReconnect() const { return m_isReconnect; }
    // Not authenticated, and an attempt to log in again is due (after a drop
    // or by the back-off).
    bool willReconnect() const;
    void setIsReconnect(bool value) { m_isReconnect = value; }
    qint64 reconnectTimerCount() const { return m_reconnectTimerCount; }
    bool hasReconnectTimer() const { return m_reconnectTimer && m_reconnectTimer->isValid(); }
    bool hasPingTimer() const { return m_pingTimer && m_pingTimer->isValid(); }
    // Stops and drops the back-off timer.
    void stopReconnectTimer();
    void notify();
    void loginChanged();
    void xmppTimerAction();
    void socketDidConnectToHost(const QString& host, quint16 port);
    void socketDidReadData(QByteArray data, long tag);
    // Reads the socket's waiting bytes while the received records keep up.
    void readSocket();
    void socketDidDisconnect(const QString& error);
    void authResult(QByteArrayView body);
    void loginConflict(QByteArrayView body);
    void messageError(QByteArrayView body);
    void pingTimerAction();
    // Offers the user to reconnect now (FMReport::ReconnectOffered); the
    // offer is taken back (Reconnected, quiet) once the session is
    // authenticated again.
    void offerReconnect();
    // The offer taken: an attempt starts now, and its outcome is reported
    // (Reconnected or ReconnectFailed).
    void reconnectNow();
    void xmppReLogin();

    // The application's network watch: logs out when the network is lost
    // (and stays out), logs in again when it returns while signed in.
    void networkStatusChange(qint64 status);
    // Follows the reachability monitor until the session is destroyed.
    void startNetworkWatch();

    // --- frames ----------------------------------------------------------
    QString mcode() const { return m_mcode; }
    QByteArray lastData() const;
    QByteArray getWriteDataWithCmd(int command, const QByteArray& data) const;
    void readData(QByteArray chunk);

    // --- sending ---------------------------------------------------------
    void sendMessage(const Msg& msg, const QString& roomName = QString());
    void onSendTimeout(const Msg& msg);
    void chatReceipt(QByteArrayView body);
    void msgReceiptWithMsgId(const QString& messageId, qint64 seqNo);
    static QString getMessageId();
    void doSendFriendRequest(const Msg& msg);
    void sendMessageInvite(const Msg& msg);
    const QHash<QString, Msg>& poolSend() const { return m_poolSend; }
    const QList<Msg>& poolSendRead() const { return m_poolSendRead; }

    // --- receipts, rooms, group pull --------------------------------------
    // Inside a transaction (the intake's slice) a receipt, queued or
    // immediate, and the settling of a pulled number leave once that
    // transaction has committed, as if made then, and never when it did
    // not (the records stay with the server, which sends them again).
    void addReceiptMsg(const Msg& msg);
    // Into the receipt batch; a message whose number was not checked with
    // its record is checked on the next turn.
    void queueReceipt(const Msg& msg, bool numberChecked);
    void receiptTimerAction();
    bool sendMessageReceipt(const Msg& msg);
    // A pulled record handled without being stored (refused with a
    // receipt): its number settles, so the repair does not pull it again.
    void settlePulled(const Msg& msg);
    const QList<Msg>& receiptArray() const { return m_receiptArray; }
    void addRoomWithJid(const QString& jid, const std::shared_ptr<JXRoomObject>& delegate);
    void exitRoomWithJid(const QString& jid, const std::shared_ptr<JXRoomObject>& delegate);
    void roomRequestResult(QByteArrayView body);
    void joinAllRoom();
    void pullBatchGroupMessageReqWithJidListArray(const QStringList& entries);
    void getRoomHistoryWithUserId(const QString& roomId, qint64 startSeqNo);
    // Asks for what room `jid` took after `since` (seconds on the server's
    // clock): a period of this account's membership opened then.
    void pullRoomSince(const QString& jid, double since);
    // Hands each record of a group-pull answer (command 15) read when the
    // server's clock stood at `arrival` to the incoming processing, as a
    // record of the pulled room (JXXMPPProcess::processMsg), then counts
    // what the service counted beyond them unread. The intake calls it in
    // its slice's transaction, so a pull waits with every received record
    // for a store another process holds. Without `arrival`, read now.
    void roomPullMessageResp(QByteArrayView body);
    void roomPullMessageResp(QByteArrayView body, const FMReceivedTime::ServerClock& arrival);
    // The stored message (of its conversation, sender and id), or null.
    Msg findMessageWithUserId(const FMMessageKey& message);
    JXRoomPool* roomPool() const { return m_roomPool.get(); }
    // The groups' renames told by their rooms (a plain member's confirmed
    // with the service).
    JXGroupRenames& groupRenames() { return *m_groupRenames; }

    // The account's sequence check (not owned): every received or
    // acknowledged message is checked there; none: no check.
    void setSeqNoChecker(JXSynSeqNo* checker) { m_seqNo = checker; }
    JXSynSeqNo* seqNoChecker() const { return m_seqNo; }
    // The clock and timers the session runs on.
    std::shared_ptr<JXTimerSource> timerSource() const { return m_timers; }

    // --- received chat records --------------------------------------------
    // A record handed over by another road than the socket (the sequence
    // repair's pulls): a frame body of command 10, else 16.
    void chatResult(QByteArrayView body, int command, bool isPullMsg);
    void processMsg(const Msg& msg);

    // The own device address: user id, "/", "mac".
    QString myAddress() const;
    QString myUserId() const;

Q_SIGNALS:
    // The login state (isLogined()) was announced: each connection attempt,
    // authentication, loss and logout. The screens follow this; the named
    // "xmppLoginNotifaction" goes out with it for the lower layers.
    void loginStateChanged(int state);

private:
    // Runs `step` once the calling thread's transaction has committed (at
    // once outside one), while this session lives; never when it did not.
    void afterCommit(std::function<void()> step);
    // Posts "xmppLoginNotifaction" and emits loginStateChanged.
    void announceLoginState();
    double now() const;
    std::shared_ptr<JXTimerSource::Timer> after(double seconds, bool repeats, std::function<void()> action);
    void connectSocket();
    // The configuration asked again, then the connect (see setConfigurationRefresh).
    void refreshConfigurationThenConnect();
    // Ends the current connection without treating it as a drop.
    void closeSocket();
    bool writeFrame(int command, const QByteArray& body);
    bool writeFrame(int command, const google::protobuf::MessageLite& body);
    void dispatchFrame(int command, QByteArrayView body);
    void setMcode(const QString& mcode);
    void stopPingTimer();
    // A sent record's state, with the receive time on the session's clock,
    // through the record's one way (JXMessageObject::updateIsSend); stored
    // (with the server's number too) unless the session stores no outgoing records.
    enum SendStateWrite { StateOnly, WithNumber };
    // With `rows` the row is written with the others of the run, at its write().
    void setSendState(const Msg& msg, int state, SendStateWrite write = StateOnly,
                      JXSendStateRows* rows = nullptr);
    // The server's receipts of one read are applied together, in one
    // transaction: at the read's end, and before any frame of it other than
    // a chat record. The server has what they name: none of it is sent
    // again. Their writes are kept as a send's later state is
    // (FMKeptMessage::keepSendState: now, or once a file another process
    // holds is free); what they announce waits for the commit.
    void applyHeldReceipts();
    // The store's part of a server receipt (`write`, answering whether its
    // statements ran), the own send it shows as taken, if any, and what a
    // store's refusal of the write undoes (`refused`: the message waits to
    // be sent again). The message's resend stops at once: the server has
    // it. Inside a level of the caller's an undone level leaves the record
    // as it was: for its owner to try again when it makes the receipt
    // again with the level (CallersLevelTriedAgain, a lock stopped it),
    // else to be sent again.
    enum ReceiptLevel { OwnWrite, CallersLevelTriedAgain, CallersLevel };
    // An own send's receipt: its write can put its row with those of the
    // other receipts of the read (writeReceipts).
    struct SentReceipt;
    struct ReceiptWrite {
        std::function<bool()> write;
        FMMessageKey shows;
        std::function<void()> refused;
        // What `write` and `refused` work on, when they hold it by address.
        std::shared_ptr<void> state;
        SentReceipt* sent = nullptr; // held by `state`
    };
    // The writes in turn, an own send's row written with the others of its
    // conversation; false at the first that did not run.
    static bool writeReceipts(const QList<ReceiptWrite>& writes);
    ReceiptWrite receiptWrite(const QString& messageId, qint64 seqNo, ReceiptLevel level);
    void keepReceipts(const QList<ReceiptWrite>& writes);
    // Whether the account's store is there to keep what the receipts do
    // (else they change only the records in memory).
    bool hasStore();
    void postMessageNotification(const char* name, const Msg& msg);
    bool isNetworkReachable() const;
    // The login is over for `why` (ConnectionBroken or LoggedInElsewhere).
    void endLogin(FMReport::Kind why);
    // A connection attempt ended without an authenticated session.
    void attemptFailed();
    // The 20 s resend timers of sent messages, by message id: stopped on the
    // message's receipt and when the session ends, so none keeps its record.
    void armSendTimer(const Msg& msg);
    void cancelSendTimers(const QString& messageId);
    void pruneSendTimers(const QString& messageId);   // drops the ones that fired
    // One receipt frame for the given ids (joined by ","); false without a
    // session mask or connection.
    bool writeReceipt(const QString& ids);

    std::shared_ptr<JXTimerSource> m_timers;
    FMIdentity* m_identity = nullptr;
    bool m_storesOutgoing = true;
    MessageHandler m_messageHandler;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    QTcpSocket* m_socket = nullptr;
    bool m_socketOpen = false;   // a connection of ours is open or opening
    JXPacketReader m_reader;
    QList<std::pair<QString, qint64>> m_heldReceipts; // of the read under way: message id and number
    std::optional<FMReceivedTime::ServerClock> m_readArrival; // the server's clock at the read under way

    int m_isLogined = -1;
    bool m_isReconnect = true;
    QString m_mcode;
    qint64 m_reconnectTimerCount = 10;
    std::shared_ptr<JXTimerSource::Timer> m_reconnectTimer;
    std::shared_ptr<JXTimerSource::Timer> m_pingTimer;
    std::shared_ptr<JXTimerSource::Timer> m_delayedLogin;
    std::shared_ptr<JXTimerSource::Timer> m_receiptTimer;

    QHash<QString, Msg> m_poolSend;
    QHash<QString, std::vector<std::shared_ptr<JXTimerSource::Timer>>> m_sendTimers;
    // Every timer the session started, all stopped when it ends; fired and
    // stopped ones are dropped now and then.
    std::vector<std::weak_ptr<JXTimerSource::Timer>> m_allTimers;
    size_t m_allTimersPruneAt = 32;
    int m_droppedBeforeAuth = 0;
    ConfigurationRefresh m_configurationRefresh;
    int m_failedAttempts = 0;
    bool m_offerOut = false;     // an offer to reconnect was made since the last authentication
    bool m_userAttempt = false;  // the current attempt is one the user asked for
    bool m_configPending = false;      // a connect waits for the configuration
    quint64 m_configRequest = 0;       // the refresh whose answer is awaited
    std::shared_ptr<JXTimerSource::Timer> m_configWait;   // frames dropped on this connection before its authentication
    QList<Msg> m_poolSendRead;

    QList<Msg> m_receiptArray;
    qint64 m_receiptTimerNum = 0;

    std::weak_ptr<JXRoomObject> m_roomDelegate;
    QHash<QString, std::weak_ptr<JXRoomObject>> m_roomRequests;   // answers routed by jid
    std::unique_ptr<JXRoomPool> m_roomPool;
    const std::unique_ptr<JXGroupRenames> m_groupRenames;
    // Received records' send times, bounded as they are read.
    const std::unique_ptr<JXArrivals> m_arrivals;
    // The wire form of the record being sent (sendMessage), one for all sends.
    const std::unique_ptr<Message::ChatMessage> m_wire;
    // Room -> the time on the server's clock (seconds) its join pull asked
    // from: what the answer brings, the server took after it.
    QHash<QString, double> m_pulledSince;
    JXSynSeqNo* m_seqNo = nullptr;
};
