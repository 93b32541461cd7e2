/*
 * Runs a chat server on a QTcpServer: it authenticates users, numbers and relays their messages,
 * and keeps what has to be delivered later. Bytes from a socket pass through the connection's
 * reader to onFrame, which branches on the command; answers leave through send, masked with the
 * connection's current mask. A message goes through number first and through relay only when it is
 * new, so a resend repeats its number without a second delivery. Relayed copies stay
 * unacknowledged until a receipt names them, and the next login hands them over again. state and
 * restoreState carry the lasting tables from one server object to another.
 */
#include "im/TestIMServer.h"

#include "foundation/FMBuildSettings.h"
#include "im/JXEncryptionAPI.h"
#include "im/JXPacket.h"
#include "im/Message.pb.h"
#include "security/MD5Util.h"
#include "state/StateJson.h"

#include <QDateTime>
#include <QHostAddress>
#include <algorithm>
#include <utility>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUuid>

namespace quibtest {

namespace {

std::string utf8(const QString& s) {
    return s.toStdString();
}

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

template <class Record>
QByteArray serialized(const Record& r) {
    const std::string s = r.SerializeAsString();
    return QByteArray(s.data(), qsizetype(s.size()));
}

template <class Record>
bool parse(Record& r, const QByteArray& body) {
    return r.ParseFromArray(body.constData(), int(body.size()));
}

// "u1/mac" gives "u1"; an address without a slash is returned whole.
QString userOf(const QString& address) {
    const qsizetype slash = address.indexOf(QLatin1Char('/'));
    return slash < 0 ? address : address.left(slash);
}

QString md5(const QString& s) {
    return MD5Util::getMD5StringWithString(s);
}

QString newId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).remove(QLatin1Char('-'));
}

// The OffChatMessage carrying a ChatMessage: fields 1 to 23 are the same, so
// the encoded chat message reads as an offline one.
Message::OffChatMessage offline(const Message::ChatMessage& m, bool offend = false) {
    Message::OffChatMessage o;
    o.ParseFromString(m.SerializeAsString());
    o.set_offend(offend);
    return o;
}

} // namespace

// One accepted socket with its protocol state. It is owned through m_connections while in use and
// through m_closed from closed() until deleteClosed(). The socket pointer turns null by itself
// once Qt deletes the socket, so code that may run later checks it first.
struct TestIMServer::Connection {
    QPointer<QTcpSocket> socket;
    JXPacketReader reader;
    // Set by onAuth before the credentials are checked, so a user id alone does not mean that the
    // connection is authenticated; `authed` tells that.
    QString userId;
    bool authed = false;
    QString mask;          // the session mask once the auth answer went out
    QByteArray out;        // bytes still to write when writes are split
    // True while a timer for the next piece is pending. A send in that time only appends to `out`,
    // which keeps the bytes in order and the pieces apart.
    bool pumping = false;
};

TestIMServer::TestIMServer(QObject* parent) : QObject(parent), m_server(new QTcpServer(this)) {
    connect(m_server, &QTcpServer::newConnection, this, &TestIMServer::accept);
}

TestIMServer::~TestIMServer() {
    stop();
    // stop() leaves the deletion to a timer bound to this object, which will not fire once the
    // object is gone, so the closed connections are deleted here.
    deleteClosed();
}

bool TestIMServer::start(quint16 port) {
    return HeldPort::listen(*m_server, m_portHold, port);
}

void TestIMServer::stop() {
    m_server->close();
    // A copy, because abort() on a connected socket emits disconnected at once, and closed() then
    // takes the connection out of m_connections during the loop.
    const auto all = m_connections;
    for (Connection* c : all)
        if (c->socket) c->socket->abort();
    // Connections that were not connected yet report nothing: close them here.
    const auto rest = m_connections;
    // closed() returns early for a connection it has already handled, so calling it again does no
    // harm.
    for (Connection* c : rest) closed(c);
    m_online.clear();
}

quint16 TestIMServer::port() const {
    return m_server->serverPort();
}

void TestIMServer::addAccount(const QString& userId, const QString& token) {
    m_tokens.insert(userId, token);
}

void TestIMServer::scriptAuth(const QString& userId, const QList<AuthScript>& replies) {
    // Replies queue up behind those already scripted. Each login attempt that gets as far as the
    // credential check uses one, and m_defaultAuth answers when the queue is empty.
    m_authScripts[userId] += replies;
}

void TestIMServer::setWriteChunkSize(int bytes, int delayMs) {
    // Negative values become 0, and a chunk size of 0 means that frames are written whole.
    m_chunkSize = std::max(0, bytes);
    m_chunkDelayMs = std::max(0, delayMs);
}

int TestIMServer::openConnections() const {
    int n = 0;
    for (Connection* c : m_connections)
        if (c->socket && c->socket->state() == QAbstractSocket::ConnectedState) ++n;
    return n;
}

bool TestIMServer::isOnline(const QString& userId) const {
    return online(userId) != nullptr;
}

int TestIMServer::offlineQueued(const QString& userId) const {
    // Counts only what was held while the user was away; messages relayed but not yet acknowledged
    // are in a separate table.
    return int(m_offline.value(userId).size());
}

QStringList TestIMServer::unacknowledged(const QString& userId) const {
    QStringList ids;
    for (const Unacknowledged& u : m_unacknowledged.value(userId)) ids << u.messageId;
    return ids;
}

void TestIMServer::awaitReceipt(const QString& receiver, const QString& messageId, const QByteArray& offlineForm) {
    // Appended, so the list keeps the order of relay, which deliverOffline relies on when it hands
    // the messages over again.
    m_unacknowledged[receiver].append({messageId, offlineForm});
}

void TestIMServer::receiptFrom(const QString& userId, const QStringList& messageIds) {
    const auto it = m_unacknowledged.find(userId);
    if (it == m_unacknowledged.end() || messageIds.isEmpty()) return;
    const QSet<QString> ids(messageIds.cbegin(), messageIds.cend());
    // Takes out all entries with a listed id, so one receipt also clears an id that was recorded
    // twice. Ids that are not on the list are ignored.
    it->removeIf([&ids](const Unacknowledged& u) { return ids.contains(u.messageId); });
}

TestIMServer::Connection* TestIMServer::online(const QString& userId) const {
    // m_online holds one connection per user, the one that authenticated last. The socket state is
    // checked too, because a socket can already be closing while its entry is still there.
    Connection* c = m_online.value(userId);
    return c && c->socket && c->socket->state() == QAbstractSocket::ConnectedState ? c : nullptr;
}

void TestIMServer::accept() {
    // One signal can stand for several waiting sockets, so the queue is drained.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        auto* c = new Connection;
        c->socket = socket;
        // Answers go out as written: held back for the peer's delayed ACK,
        // a reply to a burst stalled ~40 ms whenever its tail was short.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // The view owns no bytes, so the handler gets a copy that lasts for the whole handling.
        c->reader.setHandler([this, c](int command, QByteArrayView body) { onFrame(c, command, body.toByteArray()); });
        m_connections.append(c);
        ++m_connectionCount;
        connect(socket, &QTcpSocket::readyRead, this, [this, c] {
            if (!c->socket) return;
            // A handler called inside readData may close this connection. c and its socket still
            // exist when readData returns, because closed() leaves both deletions to the event
            // loop.
            if (!c->reader.readData(c->socket->readAll())) c->socket->abort();
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, c] { closed(c); });
        Q_EMIT connectionAccepted();
    }
}

// Reached from the disconnected signal and from stop(), possibly twice for one connection; the
// first call removes it from the list and a later one returns at once.
void TestIMServer::closed(Connection* c) {
    if (!m_connections.contains(c)) return;
    // Only the user's current connection marks the user as away. If the user has logged in again
    // on a second socket, the end of the first must leave the new entry alone.
    if (!c->userId.isEmpty() && m_online.value(c->userId) == c) {
        m_online.remove(c->userId);
        m_lastOffline.insert(c->userId, nowMs());
    }
    m_connections.removeAll(c);
    if (c->socket) c->socket->deleteLater();
    // Its reader may be the caller (a handler that dropped the connection);
    // a server ended before that turn deletes it itself.
    m_closed.append(c);
    QTimer::singleShot(0, this, &TestIMServer::deleteClosed);
}

void TestIMServer::deleteClosed() {
    // The list is emptied before the deletion. When several connections close in one turn, the
    // first timer deletes them all and the others find nothing.
    const auto closed = std::exchange(m_closed, {});
    qDeleteAll(closed);
}

void TestIMServer::send(Connection* c, int command, const QByteArray& body) {
    if (!c || !c->socket) return;
    // Masked now, with the mask in force for this frame.
    const QByteArray frame = JXPacket::encode(command, body, c->mask);
    // The direct write is taken only when nothing is waiting; otherwise this frame would overtake
    // queued bytes and could land in the middle of another frame.
    if (m_chunkSize <= 0 && c->out.isEmpty()) {
        c->socket->write(frame);
        return;
    }
    c->out.append(frame);
    pump(c);
}

// Writes one piece of `out` and sets a timer for the next. With a chunk size of 4 and 10 bytes
// queued, pieces of 4, 4 and 2 bytes go out with the delay between them. With a chunk size of 0
// the whole queue goes at once.
void TestIMServer::pump(Connection* c) {
    if (c->pumping || !c->socket) return;
    if (c->out.isEmpty()) return;
    const qsizetype n = m_chunkSize > 0 ? std::min<qsizetype>(m_chunkSize, c->out.size()) : c->out.size();
    c->socket->write(c->out.left(n));
    // Hands the piece to the system now, so that Qt does not join it with the next one in its own
    // write buffer.
    c->socket->flush();
    c->out.remove(0, n);
    if (c->out.isEmpty()) return;
    c->pumping = true;
    QPointer<QTcpSocket> socket = c->socket;
    QTimer::singleShot(m_chunkDelayMs, this, [this, c, socket] {
        // Both checks come before c is used: the connection may have been deleted meanwhile, and a
        // new one could even have the same address, which the vanished socket reveals.
        if (!socket || !m_connections.contains(c)) return;
        c->pumping = false;
        pump(c);
    });
}

void TestIMServer::onFrame(Connection* c, int command, const QByteArray& body) {
    // Counted before any check. Frames that arrive ahead of the login are counted under the empty
    // user id, as userId is not set until onAuth.
    m_frames[c->userId][command] += 1;
    Q_EMIT frameReceived(c->userId, command);
    if (command == 5) {
        onAuth(c, body);
        return;
    }
    // Until the login has succeeded, frames other than the login itself are counted and then
    // dropped without an answer.
    if (!c->authed) return;
    switch (command) {
    case 10: onChat(c, body); break;
    case 11: {
        Message::MessageReceiptStatusProBuf r;
        if (!parse(r, body)) break;
        // One receipt can acknowledge several messages: "a,b" clears both a and b. The unsplit
        // text is recorded as well, so callers can tell one receipt for two ids from two receipts.
        const QStringList ids = text(r.messageid()).split(QLatin1Char(','));
        m_receipts[c->userId].append(ids);
        m_receiptTexts[c->userId].append(text(r.messageid()));
        receiptFrom(c->userId, ids);
        break;
    }
    case 14: onPull(c, body); break;
    case 20: onGroupRequest(c, body, false); break;
    case 21: onGroupRequest(c, body, true); break;
    case 99: m_pings[c->userId] += 1; break;
    default: break;
    }
}

// Records the attempt, checks the credentials, takes the next scripted reply and answers. A body
// that does not parse, or m_dropOnAuth, ends the connection before any script is used.
void TestIMServer::onAuth(Connection* c, const QByteArray& body) {
    Message::AuthMessage a;
    if (!parse(a, body)) {
        c->socket->abort();
        return;
    }
    const QString from = text(a.messagehead().from());
    const QString userId = userOf(from);
    // Set ahead of the checks so that sendFrame, sendRaw and answerPendingAuth, which search by
    // user id, can find a connection whose login is still open.
    c->userId = userId;
    m_authCount[userId] += 1;
    if (m_dropOnAuth) {
        c->socket->abort();
        return;
    }

    // The digests both sides make from the shared build settings.
    const QString apiKey = md5(FMBuildSettings::clientApiKey());
    const QString appName = md5(QString::fromLatin1(FMBuildSettings::kProductName));
    const QString company = md5(FMBuildSettings::companyName());
    const QString token = text(a.token());
    // The digest covers the full sender address, so "u1/pc" and "u1/mac" give different results.
    // The client has to join the parts in this same order.
    const QString secret = md5(from + token + apiKey + appName + company);
    bool valid = !userId.isEmpty() && text(a.apikey()) == apiKey && text(a.appname()) == appName &&
                 text(a.companyname()) == company && text(a.secret()) == secret && a.version() == 4;
    // Tokens count only once an account has been added; with none registered, matching digests are
    // enough for any user id.
    if (valid && !m_tokens.isEmpty()) valid = m_tokens.contains(userId) && m_tokens.value(userId) == token;

    AuthScript script = m_defaultAuth;
    auto& queue = m_authScripts[userId];
    // Taken from the queue even when the credentials are wrong, so a failed attempt uses up its
    // scripted reply too.
    if (!queue.isEmpty()) script = queue.takeFirst();
    if (!valid) {
        // Overrides the script: a failed check is answered with -1 even where the script asked for
        // success or for silence.
        script.status = -1;
        script.withhold = false;
    }
    // The client stays connected and waiting; answerPendingAuth can send the reply later.
    if (script.withhold) return;
    answerAuth(c, script);
}

// Sends the login reply and, on status 1, turns the connection into the user's online one. The
// order matters: the reply goes out under the mask in force so far, because the client needs the
// number in it to work out the new mask.
void TestIMServer::answerAuth(Connection* c, const AuthScript& script) {
    Message::AuthRespMessageProBuf r;
    r.mutable_messagehead()->set_messageid(utf8(newId()));
    r.set_status(script.status);
    r.set_resources(utf8(script.resources));
    const QString number = script.mcode.isEmpty()
                               ? QString::number(QRandomGenerator::global()->bounded(1, 2000000000))
                               : script.mcode;
    r.set_mcode(utf8(number));
    send(c, 6, serialized(r));
    // A further reply on an authenticated connection is only sent; it neither changes the mask nor
    // delivers the backlog again.
    if (script.status != 1 || c->authed) return;
    // From here on both directions use the session mask.
    c->mask = JXEncryptionAPI::getMcodeWithMcode(number, FMBuildSettings::companyName());
    c->reader.setMcode(c->mask);
    c->authed = true;
    m_online.insert(c->userId, c);
    // Runs after the mask is set, so the backlog is encoded with it, and before the signal, so
    // listeners find the backlog already handed to send.
    deliverOffline(c);
    Q_EMIT authenticated(c->userId);
}

void TestIMServer::sendAuthReply(const QString& userId, const AuthScript& reply) {
    if (Connection* c = online(userId)) answerAuth(c, reply);
}

void TestIMServer::deliverOffline(Connection* c) {
    // What the user left unacknowledged comes first (it was relayed before
    // anything held since), then what arrived while it was away; each stays
    // on the books until acknowledged.
    QList<QByteArray> batch;
    // take() empties the user's entry while awaitReceipt below fills it again. Reading without
    // taking would leave each message on the list twice.
    for (const Unacknowledged& u : m_unacknowledged.take(c->userId)) batch << u.offline;
    batch += m_offline.take(c->userId);
    QStringList& handedOver = m_handedOver[c->userId];
    // Holds the ids of the latest login only, and is empty when there was no backlog.
    handedOver.clear();
    for (qsizetype i = 0; i < batch.size(); ++i) {
        Message::OffChatMessage o;
        o.ParseFromArray(batch[i].constData(), int(batch[i].size()));
        // Marks the end of the backlog: of three messages the flags are false, false and true. An
        // empty backlog sends no frame, and so no end mark.
        o.set_offend(i == batch.size() - 1);
        const QString id = text(o.messagehead().messageid());
        m_relayCount[id] += 1;
        handedOver << id;
        // The stored bytes are kept, not the copy with the changed flag, because the last message
        // may be a different one at the next login.
        awaitReceipt(c->userId, id, batch[i]);
        send(c, 16, serialized(o));
    }
}

// A relayed message names the connection's user as its sender, whatever
// the client wrote; the resource it wrote is kept.
void TestIMServer::stampSender(Message::ChatMessage& m, const QString& userId) {
    const QString from = text(m.messagehead().from());
    const qsizetype slash = from.indexOf(QLatin1Char('/'));
    // For user u1, "u9/pc" becomes "u1/pc", and an address without a slash becomes "u1/mac".
    const QString resource = slash < 0 ? QStringLiteral("mac") : from.mid(slash + 1);
    m.mutable_messagehead()->set_from(utf8(userId + QLatin1Char('/') + resource));
}

// A group event names its member in "toUserId"; the room is the head's "to".
static QString roomOf(const Message::ChatMessage& m) {
    const std::string& head = m.messagehead().to();
    // Falls back to the body's "toUserId" when the head names no receiver.
    return QString::fromStdString(head.empty() ? m.touserid() : head);
}

QString TestIMServer::conversationKey(const Message::ChatMessage& m) {
    const QString to = text(m.touserid());
    if (m.messagehead().chattype() == 2) return QStringLiteral("room:") + roomOf(m);
    const QString from = text(m.fromuserid());
    // The two ids are put in order so that both directions share one sequence: a to b and b to a
    // both give "chat:a,b". chatConversation builds the same text and has to stay in step.
    return QStringLiteral("chat:") + std::min(from, to) + QLatin1Char(',') + std::max(from, to);
}

// Handles a client's message in a fixed order: record, stamp the sender, check room membership,
// number, relay, acknowledge. Stamping comes before the numbering and the relay, so the logged and
// relayed copies carry the stamped sender.
void TestIMServer::onChat(Connection* c, const QByteArray& body) {
    Message::ChatMessage m;
    if (!parse(m, body)) return;
    m_chatCount[c->userId] += 1;
    // The body is kept as it arrived, before the sender is stamped or a number is written.
    m_chatsTaken[c->userId].append(body);
    const QString id = text(m.messagehead().messageid());
    if (m_stampsSender) stampSender(m, c->userId);
    // A refused message gets the error frame instead of an acknowledgement, and uses up no number.
    if (refusedOutsideRoom(m, c->userId, c)) return;

    // A resend of a message already numbered gets the same number again and
    // is not passed on twice.
    bool isNew = false;
    const qint64 seq = number(m, c->userId, &isNew);
    if (isNew) relay(m, c->userId);

    // The policy returns a delay in milliseconds: 0 acknowledges at once, and a negative value
    // sends no acknowledgement although the message has already been numbered and relayed.
    const int delay = m_ackPolicy ? m_ackPolicy(m) : 0;
    if (delay < 0) return;
    Message::CommonSuccessProBuf ack;
    ack.mutable_messagehead()->set_messageid(utf8(id));
    ack.set_seqno(seq);
    const QByteArray ackBody = serialized(ack);
    // Captures by value, since it may run from a timer after onChat has returned. The count goes
    // up only when the connection is still there to take the acknowledgement.
    auto sendAck = [this, c, id, ackBody] {
        if (!m_connections.contains(c) || !c->socket) return;
        m_ackCount[id] += 1;
        send(c, 100, ackBody);
    };
    if (delay == 0) {
        sendAck();
    } else {
        QPointer<QTcpSocket> socket = c->socket;
        QTimer::singleShot(delay, this, [socket, sendAck] {
            if (socket) sendAck();
        });
    }
}

// Delivers a message already numbered. A group message goes into the room's history and to the
// members online; a one-to-one message goes to its receiver, or into the offline queue. The
// receiver argument, when given, replaces the body's "toUserId" for one-to-one messages only.
void TestIMServer::relay(const Message::ChatMessage& m, const QString& senderId, const QString& receiver,
                         bool toSenderToo) {
    const QString id = text(m.messagehead().messageid());
    const QString to = receiver.isEmpty() ? text(m.touserid()) : receiver;
    if (m.messagehead().chattype() == 2) {
        const QString room = roomOf(m);
        // The history and its take times grow together, because onPull matches them by position.
        m_roomHistory[room].append(serialized(offline(m)));
        m_roomTaken[room].append(nowMs());
        // Members who are offline get nothing queued; they find the message in the room's history
        // with a pull.
        for (const QString& member : m_roomMembers.value(room)) {
            // A withheld message is skipped for live delivery, but it is already in the history,
            // so a pull can still return it.
            if ((member == senderId && !toSenderToo) || m_withheld.value(member).contains(id)) continue;
            if (Connection* target = online(member)) {
                m_relayCount[id] += 1;
                // A chat record's body reads as an offline one.
                const QByteArray body = serialized(m);
                awaitReceipt(member, id, body);
                send(target, 10, body);
            }
        }
        return;
    }
    // Returns before the offline queue as well, so a withheld one-to-one message is not delivered
    // at the next login either.
    if (m_withheld.value(to).contains(id)) return;
    if (Connection* target = online(to)) {
        m_relayCount[id] += 1;
        const QByteArray body = serialized(m);
        awaitReceipt(to, id, body);
        send(target, 10, body);
    } else {
        m_offline[to].append(serialized(offline(m)));
    }
}

// Only the room's members speak in it; the service's own events are its own.
bool TestIMServer::refusedOutsideRoom(const Message::ChatMessage& m, const QString& senderId, Connection* sender) {
    // A room without known members refuses all senders, since the lookup then gives an empty set.
    // Other chat types pass.
    if (m.messagehead().chattype() != 2 || m_roomMembers.value(roomOf(m)).contains(senderId)) return false;
    Message::CommonErrorProBuf e;
    // Repeats the refused message's id, so the client can tell which message the error belongs to.
    e.mutable_messagehead()->set_messageid(m.messagehead().messageid());
    e.set_code(kNotInRoom);
    e.set_arg(utf8(roomOf(m)));
    if (sender) send(sender, -1, serialized(e));
    return true;
}

// Posts as the body's from user without a client connection. The result is 0 when the sender is
// not in the room, but also for a type that carries no number, so 0 alone does not prove a
// refusal.
qint64 TestIMServer::postGroupMessage(const Message::ChatMessage& message) {
    Message::ChatMessage m = message;
    m.mutable_messagehead()->set_chattype(2);
    // The id has to exist before number() runs: two messages from one sender with empty ids would
    // count as the same message.
    if (m.messagehead().messageid().empty()) m.mutable_messagehead()->set_messageid(utf8(newId()));
    if (refusedOutsideRoom(m, text(m.fromuserid()), online(text(m.fromuserid())))) return 0;
    bool isNew = false;
    const qint64 seq = number(m, text(m.fromuserid()), &isNew);
    if (isNew) relay(m, text(m.fromuserid()));
    return seq;
}

qint64 TestIMServer::postRoomEvent(const Message::ChatMessage& message) {
    Message::ChatMessage m = message;
    m.mutable_messagehead()->set_chattype(2);
    if (m.messagehead().messageid().empty()) m.mutable_messagehead()->set_messageid(utf8(newId()));
    bool isNew = false;
    const qint64 seq = number(m, text(m.fromuserid()), &isNew);
    // No membership check is made, and the sender gets a copy too when it is an online member,
    // unlike in postGroupMessage.
    if (isNew) relay(m, text(m.fromuserid()), QString(), true);
    return seq;
}

qint64 TestIMServer::postChatMessage(const Message::ChatMessage& message) {
    Message::ChatMessage m = message;
    m.mutable_messagehead()->set_chattype(1);
    if (m.messagehead().messageid().empty()) m.mutable_messagehead()->set_messageid(utf8(newId()));
    bool isNew = false;
    const qint64 seq = number(m, text(m.fromuserid()), &isNew);
    if (isNew) relay(m, text(m.fromuserid()));
    return seq;
}

qint64 TestIMServer::relayAs(const QString& senderId, const Message::ChatMessage& message, const QString& resource) {
    Message::ChatMessage m = message;
    if (m.messagehead().chattype() != 2) m.mutable_messagehead()->set_chattype(1);
    if (m.messagehead().messageid().empty()) m.mutable_messagehead()->set_messageid(utf8(newId()));
    // The head names senderId, while the body's from id is left as given. Delivery and the check
    // for repeats go by senderId and the head; the one-to-one sequence still follows the ids in
    // the body.
    m.mutable_messagehead()->set_from(utf8(senderId + QLatin1Char('/') + resource));
    if (refusedOutsideRoom(m, senderId, online(senderId))) return 0;
    bool isNew = false;
    const qint64 seq = number(m, senderId, &isNew);
    // Routed by the head, as the server reads it; the body may name anyone.
    if (isNew) relay(m, senderId, text(m.messagehead().to()));
    return seq;
}

void TestIMServer::withholdFrom(const QString& receiver, const QSet<QString>& messageIds) {
    m_withheld[receiver] += messageIds;
}

QString TestIMServer::chatConversation(const QString& a, const QString& b) {
    return QStringLiteral("chat:") + std::min(a, b) + QLatin1Char(',') + std::max(a, b);
}

bool TestIMServer::isNumberedType(int type) {
    // Other types get 0 from number() and go out without a sequence number.
    return (type >= 1 && type <= 9) || type == 28 || type == 29 || (type >= 80 && type <= 82);
}

// What a person reads, numbered or not (a quoted reply is not): history,
// delete and withdraw find it. Receipts and the events above 99 are passed
// on, not kept.
bool TestIMServer::isKeptType(int type) { return type > 0 && type < 100 && type != 26; }

// Messages are known by sender and id: another user's message may reuse an
// id. Only the types the client expects to carry a number use one up, so
// read receipts and typing notices leave no holes in a conversation. The
// number is the server's alone: whatever the sender wrote there is replaced,
// and a type that carries none goes out without one.
qint64 TestIMServer::nowMs() const { return m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch(); }

// Gives a message its sequence number and reports whether it was seen before. The first numbered
// message of a conversation gets 1, as a new counter starts at 0; a resend finds its old number
// and has it written in again.
qint64 TestIMServer::number(Message::ChatMessage& m, const QString& senderId, bool* isNew) {
    const QString key = senderId + QLatin1Char('\n') + text(m.messagehead().messageid());
    const auto known = m_numbered.constFind(key);
    *isNew = known == m_numbered.constEnd();
    qint64 seq = *isNew ? 0 : *known;
    if (*isNew && isNumberedType(m.type())) seq = ++m_sequences[conversationKey(m)];
    if (seq > 0) m.set_seqno(seq);
    else m.clear_seqno();
    if (!*isNew) return seq;
    // Logged after the number is set, so the stored bytes contain it. A resend has returned by now
    // and is not logged twice.
    if (isKeptType(m.type())) m_log.append({conversationKey(m), seq, serialized(m), nowMs()});
    // Types without a number are remembered as well, with 0, so their resends are not relayed
    // again.
    m_numbered.insert(key, seq);
    return seq;
}

void TestIMServer::addRoomMember(const QString& roomId, const QString& userId) {
    // Marks the room as one whose members the service names; from then on onGroupRequest refuses a
    // join by anyone not yet a member. Removing a member marks it too.
    m_serviceRooms.insert(roomId);
    joined(roomId, userId);
}

void TestIMServer::removeRoomMember(const QString& roomId, const QString& userId) {
    m_serviceRooms.insert(roomId);
    left(roomId, userId);
}

void TestIMServer::joined(const QString& roomId, const QString& userId) {
    // A repeated join must not open a second period while the first is still running.
    if (m_roomMembers[roomId].contains(userId)) return;
    m_roomMembers[roomId].insert(userId);
    QList<Period>& periods = m_periods[roomId][userId];
    // A first period holds what the room took before; a return starts
    // where the room stands.
    Period p;
    // A member who left when the room held 3 messages and returns when it holds 5 has the periods
    // 0 to 3 and 5 onwards, so the messages at positions 3 and 4 stay hidden.
    if (!periods.isEmpty()) {
        p.from = m_roomHistory.value(roomId).size();
        p.fromMs = nowMs();
    }
    periods << p;
}

void TestIMServer::left(const QString& roomId, const QString& userId) {
    // What the room held when the member went is all it reads of that period.
    if (!m_roomMembers[roomId].remove(userId)) return;
    QList<Period>& periods = m_periods[roomId][userId];
    if (periods.isEmpty()) periods << Period{};
    // The end is the history size, one past the last readable position. Leaving twice does not
    // move it, since the second call has returned above.
    periods.last().to = m_roomHistory.value(roomId).size();
    periods.last().toMs = nowMs();
}

// Goes by position in the room's history. The start is included and the end is not; a negative end
// means that the member is still in the room.
bool TestIMServer::pulls(const QString& roomId, const QString& userId, qsizetype index) const {
    const QList<Period> periods = m_periods.value(roomId).value(userId);
    return std::any_of(periods.cbegin(), periods.cend(),
                       [index](const Period& p) { return index >= p.from && (p.to < 0 || index < p.to); });
}

// The same question asked by take time, with both ends included. An open period is recognised by
// its negative `to`, not by toMs.
bool TestIMServer::readsRoom(const QString& roomId, const QString& userId, qint64 takenMs) const {
    const QList<Period> periods = m_periods.value(roomId).value(userId);
    return std::any_of(periods.cbegin(), periods.cend(),
                       [takenMs](const Period& p) { return takenMs >= p.fromMs && (p.to < 0 || takenMs <= p.toMs); });
}

void TestIMServer::onGroupRequest(Connection* c, const QByteArray& body, bool isExit) {
    QString jid;
    if (isExit) {
        Message::ExitGroupMessageProBuf r;
        if (!parse(r, body)) return;
        jid = text(r.jid());
    } else {
        Message::JoinGroupMessageProBuf r;
        if (!parse(r, body)) return;
        jid = text(r.jid());
    }
    // The request is recorded whatever the answer will be.
    m_groupRequests[c->userId].append({jid, isExit});
    // A room whose members the service names takes in only those: a join
    // makes no one a member there.
    const bool refused = !isExit && m_serviceRooms.contains(jid) && !m_roomMembers.value(jid).contains(c->userId);
    const int status = refused ? kJoinRefused : m_groupReplyStatus;
    // Membership changes only on status 1, so with another m_groupReplyStatus the request is
    // answered but has no effect.
    if (status == 1) {
        if (isExit) left(jid, c->userId);
        else joined(jid, c->userId);
    }
    Message::GroupMessageRespProBuf reply;
    reply.mutable_messagehead()->set_messageid(utf8(newId()));
    reply.set_jid(utf8(jid));
    reply.set_status(status);
    reply.set_isexit(isExit);
    send(c, 22, serialized(reply));
}

void TestIMServer::onPull(Connection* c, const QByteArray& body) {
    Message::PullBatchGroupMessageReqProBuf r;
    if (!parse(r, body)) return;
    QStringList entries;
    for (const auto& e : r.jidlist()) entries << text(e);
    m_pulls[c->userId].append(entries);
    m_pullEnds[c->userId].append(r.endtime());
    // One answer per room: its messages taken after the given time (on the
    // server's clock, whatever their senders' clocks wrote), or after the
    // given number; only what the room took while the asker was in it.
    for (const QString& entry : entries) {
        // An entry reads room, time, number. "r1,5000,7" asks for messages taken after 5000 and
        // numbered above 7; in "r1,,7" the time does not convert, so only the number filters.
        const QStringList parts = entry.split(QLatin1Char(','));
        const QString room = parts.value(0);
        if (room.isEmpty()) continue;
        bool hasTime = false, hasSeq = false;
        const qint64 after = parts.value(1).toLongLong(&hasTime);
        const qint64 fromSeq = parts.value(2).toLongLong(&hasSeq);
        Message::PullGroupMessageRespProBuf reply;
        reply.set_messageid(utf8(newId()));
        reply.set_jid(utf8(room));
        const QList<QByteArray> history = m_roomHistory.value(room);
        const QList<qint64> taken = m_roomTaken.value(room);
        for (qsizetype i = 0; i < history.size(); ++i) {
            // The index has to be the position in the full history, because the member's periods
            // count in those positions.
            if (!pulls(room, c->userId, i)) continue;
            Message::OffChatMessage o;
            o.ParseFromArray(history[i].constData(), int(history[i].size()));
            // Where no take time was kept for a position, the message's own send time is used.
            if (hasTime && taken.value(i, o.timesend()) <= after) continue;
            // A message without a number reads as 0, so a given number of 0 or more leaves it out.
            if (hasSeq && o.seqno() <= fromSeq) continue;
            *reply.add_messagelist() = o;
        }
        reply.set_count(reply.messagelist_size());
        // Sent even when nothing matched, with a count of 0, so the asker gets an answer for each
        // room it named.
        send(c, 15, serialized(reply));
    }
}

void TestIMServer::sendError(const QString& userId, const QString& messageId, int code, const QString& arg) {
    Message::CommonErrorProBuf e;
    e.mutable_messagehead()->set_messageid(utf8(messageId));
    e.set_code(code);
    e.set_arg(utf8(arg));
    if (Connection* c = online(userId)) send(c, -1, serialized(e));
}

void TestIMServer::sendLoginConflict(const QString& userId) {
    if (Connection* c = online(userId)) send(c, -3, QByteArray());
}

void TestIMServer::dropConnection(const QString& userId) {
    for (Connection* c : m_connections)
        if (c->userId == userId && c->socket) c->socket->abort();
}

void TestIMServer::sendRaw(const QString& userId, const QByteArray& bytes) {
    for (Connection* c : m_connections)
        if (c->userId == userId && c->socket && c->socket->state() == QAbstractSocket::ConnectedState) {
            // The bytes go out as given, neither framed nor masked, behind whatever is still
            // queued.
            c->out.append(bytes);
            pump(c);
            return;
        }
}

// Searches by user id rather than through online(), so it also reaches a connection that has not
// finished its login. With several connections of one user, the first in the list gets the frame.
void TestIMServer::sendFrame(const QString& userId, int command, const QByteArray& body) {
    for (Connection* c : m_connections)
        if (c->userId == userId && c->socket && c->socket->state() == QAbstractSocket::ConnectedState) {
            send(c, command, body);
            return;
        }
}

// --- hostile traffic -------------------------------------------------------------

void TestIMServer::sendFrameWithMarker(const QString& userId, int command, const QByteArray& body, char marker) {
    for (Connection* c : m_connections)
        if (c->userId == userId && c->socket && c->socket->state() == QAbstractSocket::ConnectedState) {
            QByteArray frame = JXPacket::encode(command, body, c->mask);
            // Replaced after encoding, so the rest of the frame stays as encode made it. The frame
            // is queued directly, as send() would encode it again.
            frame[0] = marker;
            c->out.append(frame);
            pump(c);
            return;
        }
}

void TestIMServer::answerPendingAuth(const QString& userId, const AuthScript& reply) {
    // Looks for a connection with a known user but no finished login, such as one whose reply was
    // withheld; online() would not find it.
    for (Connection* c : m_connections)
        if (c->userId == userId && !c->authed && c->socket && c->socket->state() == QAbstractSocket::ConnectedState) {
            answerAuth(c, reply);
            return;
        }
}

// --- kept state ---------------------------------------------------------------

QJsonObject TestIMServer::state() const {
    using namespace statejson;
    QJsonObject sequences, numbered, members, periods;
    // JSON numbers are doubles here, which hold whole numbers exactly up to 2^53, far above a
    // millisecond time.
    for (auto it = m_sequences.begin(); it != m_sequences.end(); ++it) sequences.insert(it.key(), double(it.value()));
    for (auto it = m_numbered.begin(); it != m_numbered.end(); ++it) numbered.insert(it.key(), double(it.value()));
    for (auto it = m_roomMembers.begin(); it != m_roomMembers.end(); ++it) {
        QStringList ids = it.value().values();
        // A set has no fixed order; sorting makes equal states give equal output.
        ids.sort();
        members.insert(it.key(), texts(ids));
    }
    for (auto it = m_periods.begin(); it != m_periods.end(); ++it)
        periods.insert(it.key(), listMap(it.value(), [](const QList<Period>& list) {
                           QJsonArray out;
                           for (const Period& p : list)
                               out.append(QJsonArray{double(p.from), double(p.fromMs), double(p.to), double(p.toMs)});
                           return out;
                       }));
    QJsonArray log;
    for (const LoggedMessage& m : m_log)
        log.append(QJsonObject{{"conversation", m.conversation},
                               {"seqNo", double(m.seqNo)},
                               {"chat", bytes(m.chat)},
                               {"taken", double(m.takenMs)}});
    const auto list = [](const QList<QByteArray>& l) { return blobs(l); };
    QHash<QString, QList<QByteArray>> unacknowledged;
    // Only the bytes are saved; restoreState reads the message ids back out of them.
    for (auto it = m_unacknowledged.begin(); it != m_unacknowledged.end(); ++it)
        for (const Unacknowledged& u : it.value()) unacknowledged[it.key()] << u.offline;
    const auto times = [](const QList<qint64>& l) {
        QJsonArray out;
        for (const qint64 t : l) out.append(double(t));
        return out;
    };
    return QJsonObject{{"sequences", sequences},
                       {"unacknowledged", listMap(unacknowledged, list)},
                       {"numbered", numbered},
                       {"log", log},
                       {"offline", listMap(m_offline, list)},
                       {"roomHistory", listMap(m_roomHistory, list)},
                       {"roomTaken", listMap(m_roomTaken, times)},
                       {"lastOffline", listMap(m_lastOffline, [](qint64 t) { return double(t); })},
                       {"roomMembers", members},
                       {"roomPeriods", periods}};
}

// Adds a saved state to what the server already holds: lists are appended, while counters and
// last-offline times are overwritten. The order matters. Periods are read before the histories
// grow, because their positions shift by the old size, and members come last, because their
// periods are checked against the restored ones.
void TestIMServer::restoreState(const QJsonObject& state) {
    using namespace statejson;
    const QJsonObject sequences = state.value("sequences").toObject();
    for (auto it = sequences.begin(); it != sequences.end(); ++it) m_sequences.insert(it.key(), it.value().toInteger());
    const QJsonObject numbered = state.value("numbered").toObject();
    for (auto it = numbered.begin(); it != numbered.end(); ++it) m_numbered.insert(it.key(), it.value().toInteger());
    // A state kept before the take times were: each message's own time stands in.
    const auto sentAt = [](const QByteArray& chat) {
        Message::ChatMessage m;
        return parse(m, chat) ? qint64(m.timesend()) : qint64(0);
    };
    for (const QJsonValue& v : state.value("log").toArray()) {
        const QJsonObject o = v.toObject();
        const QByteArray chat = bytes(o.value("chat"));
        m_log.append({o.value("conversation").toString(), o.value("seqNo").toInteger(), chat,
                      o.contains("taken") ? o.value("taken").toInteger() : sentAt(chat)});
    }
    const QJsonObject offline = state.value("offline").toObject();
    for (auto it = offline.begin(); it != offline.end(); ++it) m_offline[it.key()] += blobs(it.value());
    const QJsonObject unacknowledged = state.value("unacknowledged").toObject();
    for (auto it = unacknowledged.begin(); it != unacknowledged.end(); ++it)
        for (const QByteArray& blob : blobs(it.value())) {
            Message::OffChatMessage o;
            // An entry that does not parse is dropped: without its id no receipt could ever clear
            // it.
            if (parse(o, blob)) awaitReceipt(it.key(), text(o.messagehead().messageid()), blob);
        }
    const QJsonObject history = state.value("roomHistory").toObject();
    const QJsonObject taken = state.value("roomTaken").toObject();
    // Positions in a room's history count from what it held before.
    const auto shifted = [this](const QString& room, qint64 at) {
        // With 10 messages already in the room, a saved period from 3 to 8 becomes 13 to 18. A
        // negative end stays -1, still open.
        return at < 0 ? qsizetype(-1) : m_roomHistory.value(room).size() + qsizetype(at);
    };
    const QJsonObject periods = state.value("roomPeriods").toObject();
    for (auto it = periods.begin(); it != periods.end(); ++it) {
        const QJsonObject users = it.value().toObject();
        for (auto u = users.begin(); u != users.end(); ++u)
            for (const QJsonValue& v : u.value().toArray()) {
                const QJsonArray d = v.toArray();
                // The saved order is from, fromMs, to, toMs, matching what state() writes.
                Period p{shifted(it.key(), d.at(0).toInteger()), d.at(1).toInteger(),
                         shifted(it.key(), d.at(2).toInteger()), d.at(3).toInteger()};
                // A first period holds what came before it, kept or not.
                if (d.at(1).toDouble() <= -9.0e18) p = Period{0, std::numeric_limits<qint64>::min(), p.to, p.toMs};
                m_periods[it.key()][u.key()] << p;
            }
    }
    // A state kept before the periods were: a departure ended the one period.
    const QJsonObject leftAt = state.value("roomLeftAt").toObject();
    for (auto it = leftAt.begin(); it != leftAt.end(); ++it) {
        const QJsonObject users = it.value().toObject();
        for (auto u = users.begin(); u != users.end(); ++u) {
            const QJsonArray d = u.value().toArray();
            Period p;
            // The saved departure supplies only the end. In a room that held nothing here, a
            // departure at 4 gives positions 0 to 4 with no lower limit on time.
            p.from = m_roomHistory.value(it.key()).size();
            p.to = shifted(it.key(), d.at(0).toInteger());
            p.toMs = d.at(1).toInteger();
            if (p.from == 0) p.fromMs = std::numeric_limits<qint64>::min();
            m_periods[it.key()][u.key()] << p;
        }
    }
    for (auto it = history.begin(); it != history.end(); ++it) {
        const QList<QByteArray> held = blobs(it.value());
        const QJsonArray times = taken.value(it.key()).toArray();
        QList<qint64>& room = m_roomTaken[it.key()];
        // Aligned with the room's list as it stands, entry by entry.
        room.resize(m_roomHistory.value(it.key()).size());
        // Saved times are matched to messages by position; where the list is shorter, the
        // message's own send time fills in.
        for (qsizetype i = 0; i < held.size(); ++i)
            room.append(i < times.size() ? times[i].toInteger() : sentAt(held[i]));
        // Comes after the resize above, which needs the size the history had before these
        // messages.
        m_roomHistory[it.key()] += held;
    }
    const QJsonObject lastOffline = state.value("lastOffline").toObject();
    for (auto it = lastOffline.begin(); it != lastOffline.end(); ++it) m_lastOffline.insert(it.key(), it.value().toInteger());
    const QJsonObject members = state.value("roomMembers").toObject();
    for (auto it = members.begin(); it != members.end(); ++it) {
        // Any restored room counts as one whose members the service names, so joins by others are
        // refused there.
        m_serviceRooms.insert(it.key());
        for (const QString& id : texts(it.value())) {
            m_roomMembers[it.key()].insert(id);
            // A member kept without its periods has been one all along.
            QList<Period>& list = m_periods[it.key()][id];
            if (list.isEmpty()) list << Period{};
            else if (list.last().to >= 0) list << Period{m_roomHistory.value(it.key()).size(), nowMs(), -1, 0};
        }
    }
}

} // namespace quibtest
