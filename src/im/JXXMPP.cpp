#include "im/JXXMPP.h"

#include "foundation/FMAfterCommit.h"
#include "foundation/FMChanges.h"
#include "foundation/FMNotificationNames.h"
#include "foundation/FMThread.h"
#include "foundation/FMLog.h"

#include "storage/FMUserModel.h"
#include "im/JXArrivals.h"
#include "im/JXGroupRenames.h"
#include "im/JXRoomObject.h"
#include "im/JXRoomPool.h"
#include "storage/JXUserObject.h"
#include "foundation/FMBuildSettings.h"
#include "foundation/FMConfigManager.h"
#include "foundation/FMIdentity.h"
#include "foundation/FMMessageIds.h"
#include "foundation/FMNotificationCenter.h"
#include "foundation/FMReachability.h"
#include "foundation/FMUserDefault.h"
#include "foundation/FMReports.h"
#include "foundation/JXConstant.h"
#include "foundation/versionManage.h"
#include "im/JXEncryptionAPI.h"
#include "im/JXXMPPDelegate.h"
#include "contacts/JXFriendObject.h"
#include "im/JXSynSeqNo.h"
#include "im/JXXMPPProcess.h"
#include "im/JXXMPPRecordCheck.h"
#include "im/Message.pb.h"
#include "security/MD5Util.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBModel.h"
#include "storage/FMKeptMessage.h"
#include "storage/FDBServer.h"
#include "storage/FDBChangeSerials.h"
#include "storage/FMNewMsgBurst.h"
#include "storage/FDBSharedTables.h"
#include "storage/FMMessageManager.h"
#include "storage/JXMessageObject.h"
#include "storage/JXSendStateRows.h"

#include <QDebug>
#include <QPointer>
#include <QTcpSocket>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <utility>

namespace {

constexpr double kMaxWaitTime = 20;         // seconds to wait for one send's receipt
constexpr int kResends = 5;
constexpr double kReloginDelay = 10;        // after a drop
// From this many failed attempts in a row on, the configuration is asked
// again before the next one: the IM server may be back at another address.
constexpr int kRefreshConfigurationAfter = 2;
// How long an attempt waits for that answer before it goes on without it.
constexpr double kConfigurationWait = 10;
constexpr qint64 kBackoffLimit = 31;        // no back-off timer from this count on
constexpr double kReceiptTick = 1.0;
constexpr qint64 kReceiptBatch = 100;
constexpr double kJoinPullDelay = 0.5;
// A server's error text shown in an alert is cut to this many characters.
constexpr qsizetype kMaxAlertArgument = 500;
// What the socket buffers before the session has read it: a burst arrives
// in pieces of at most this size instead of all at once.
constexpr qint64 kSocketReadBuffer = 1024 * 1024;
constexpr qint64 kSocketReadSlice = 64 * 1024;

// The account's last offline time on the server's clock (seconds); 0 when
// the session knows none.
double awayOnTheServersClock(const FMIdentity& account) {
    const double away = account.lastOfflineTime();
    return std::isfinite(away) && away > 0 ? account.serverTime(away) : 0;
}

QString localized(const QString& key) {
    return JXConstant::sharedInstance()->LocalizedWithStr(key);
}

std::string utf8(const QString& s) {
    return s.toStdString();
}

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

template <class Record>
void parseBody(Record& r, QByteArrayView body) {
    // A body that does not decode counts as the record with default fields.
    if (!r.ParseFromArray(body.constData(), int(body.size()))) r.Clear();
}

template <class Record>
QByteArray serialized(const Record& r) {
    const std::string s = r.SerializeAsString();
    return QByteArray(s.data(), qsizetype(s.size()));
}

// A server's text for an alert: plain text of at most kMaxAlertArgument
// characters, control characters (line breaks included) shown as spaces.
QString alertArgument(const QString& raw) {
    QString s = raw.left(kMaxAlertArgument);
    // Never end on half of a surrogate pair.
    if (s.size() == kMaxAlertArgument && s.back().isHighSurrogate()) s.chop(1);
    for (QChar& c : s)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    if (raw.size() > s.size()) s += QChar(0x2026);
    return s;
}

std::shared_ptr<JXXMPP>& sharedSlot() {
    static std::shared_ptr<JXXMPP> slot;
    return slot;
}

} // namespace

// --- life ---------------------------------------------------------------------

std::shared_ptr<JXXMPP> JXXMPP::sharedInstance() { return sharedSlot(); }

void JXXMPP::setSharedInstance(std::shared_ptr<JXXMPP> session) {
    FM_ASSERT_MAIN_THREAD();
    sharedSlot() = std::move(session);
}

void JXXMPP::destoryInstance() {
    sharedSlot().reset();
}

JXXMPP::JXXMPP(std::shared_ptr<JXTimerSource> timers, FMIdentity* identity, QObject* parent)
    : QObject(parent), m_timers(std::move(timers)), m_identity(identity),
      m_groupRenames(std::make_unique<JXGroupRenames>(*this)), m_arrivals(std::make_unique<JXArrivals>()),
      m_wire(std::make_unique<Message::ChatMessage>()) {
    if (!m_timers) m_timers = JXTimerSource::shared();

    m_socket = new QTcpSocket(this);
    m_socket->setReadBufferSize(kSocketReadBuffer);
    connect(m_socket, &QTcpSocket::connected, this,
            [this] { socketDidConnectToHost(m_socket->peerName(), m_socket->peerPort()); });
    connect(m_socket, &QTcpSocket::readyRead, this, &JXXMPP::readSocket);
    connect(m_socket, &QAbstractSocket::stateChanged, this, [this](QAbstractSocket::SocketState state) {
        if (state != QAbstractSocket::UnconnectedState || !m_socketOpen) return;
        // What the server sent before it closed is still read.
        if (m_socket->bytesAvailable() > 0) socketDidReadData(m_socket->readAll(), 0);
        // A connection we did not close ourselves ended (or never opened).
        m_socketOpen = false;
        socketDidDisconnect(m_socket->errorString());
    });

    m_reader.setHandler([this](int command, QByteArrayView body) { dispatchFrame(command, body); });
    m_roomPool = std::make_unique<JXRoomPool>(this);
    m_receiptTimer = after(kReceiptTick, true, [this] { receiptTimerAction(); });
}

JXXMPP::~JXXMPP() {
    stopTimers();
    m_roomPool.reset();
    m_alive.reset();
    closeSocket();
}

void JXXMPP::stopTimers() {
    for (auto* t : {&m_reconnectTimer, &m_pingTimer, &m_delayedLogin, &m_receiptTimer})
        if (*t) (*t)->invalidate();
    // Each pending resend timer holds its message: none outlives the session.
    for (const auto& timers : std::as_const(m_sendTimers))
        for (const auto& t : timers) t->invalidate();
    m_sendTimers.clear();
    // The rest (the delayed group pull...): a timer left scheduled would
    // outlive the session.
    for (const auto& weak : std::as_const(m_allTimers))
        if (const auto t = weak.lock()) t->invalidate();
    m_allTimers.clear();
}

FMIdentity& JXXMPP::identity() const {
    return m_identity ? *m_identity : FMAccount::get();
}

double JXXMPP::now() const {
    return m_timers->now();
}

std::shared_ptr<JXTimerSource::Timer> JXXMPP::after(double seconds, bool repeats, std::function<void()> action) {
    std::weak_ptr<bool> alive = m_alive;
    auto timer = m_timers->schedule(seconds, repeats, [alive, action = std::move(action)] {
        if (alive.lock()) action();
    });
    // Remembered so the session's end stops it, kept or not by the caller.
    if (m_allTimers.size() >= m_allTimersPruneAt) {
        std::erase_if(m_allTimers, [](const std::weak_ptr<JXTimerSource::Timer>& w) {
            const auto t = w.lock();
            return !t || !t->isValid();
        });
        m_allTimersPruneAt = std::max<size_t>(32, 2 * m_allTimers.size());
    }
    if (timer) m_allTimers.push_back(timer);
    return timer;
}

QString JXXMPP::myUserId() const {
    return identity().userId();
}

QString JXXMPP::myAddress() const {
    return myUserId() + QStringLiteral("/mac");
}

QString JXXMPP::getMessageId() {
    return FMMessageIds::next();
}

// --- socket -------------------------------------------------------------------

void JXXMPP::connectSocket() {
    // A socket still connected or connecting refuses a new connect.
    if (m_socket->state() != QAbstractSocket::UnconnectedState) return;
    // Bytes of an earlier stream do not belong to the new one.
    m_reader.reset();
    m_droppedBeforeAuth = 0;
    auto config = versionManage::sharedInstance();
    const quint16 port = quint16(config->XMPPPortValue() & 0xFFFF);
    m_socketOpen = true;
    m_socket->connectToHost(config->XMPPHost(), port);
}

void JXXMPP::closeSocket() {
    m_socketOpen = false;
    if (m_socket && m_socket->state() != QAbstractSocket::UnconnectedState) m_socket->abort();
}

bool JXXMPP::writeFrame(int command, const QByteArray& body) {
    if (m_socket->state() != QAbstractSocket::ConnectedState) return false;
    return m_socket->write(getWriteDataWithCmd(command, body)) >= 0;
}

bool JXXMPP::writeFrame(int command, const google::protobuf::MessageLite& body) {
    if (m_socket->state() != QAbstractSocket::ConnectedState) return false;
    return m_socket->write(JXPacket::encode(command, body, m_mcode)) >= 0;
}

QByteArray JXXMPP::getWriteDataWithCmd(int command, const QByteArray& data) const {
    return JXPacket::encode(command, data, m_mcode);
}

QByteArray JXXMPP::lastData() const {
    return m_reader.lastData();
}

void JXXMPP::setMcode(const QString& mcode) {
    m_mcode = mcode;
    m_reader.setMcode(mcode);
}

void JXXMPP::socketDidConnectToHost(const QString&, quint16) {
    Message::AuthMessage auth;
    const QString from = myAddress();
    auto* head = auth.mutable_messagehead();
    head->set_from(utf8(from));
    head->set_messageid(utf8(getMessageId()));
    head->set_chattype(5);
    const QString token = identity().accessToken();
    auth.set_token(utf8(token));
    auth.set_password(utf8(identity().password()));
    auth.set_deviceid(utf8(FMConfigManager::sharedInstance()->xmpp_uuid()));
    auth.set_version(4);
    const QString apiKey = MD5Util::getMD5StringWithString(FMBuildSettings::clientApiKey());
    const QString appName = MD5Util::getMD5StringWithString(QString::fromLatin1(FMBuildSettings::kProductName));
    const QString company = MD5Util::getMD5StringWithString(FMBuildSettings::companyName());
    auth.set_apikey(utf8(apiKey));
    auth.set_appname(utf8(appName));
    auth.set_companyname(utf8(company));
    auth.set_secret(utf8(MD5Util::getMD5StringWithString(from + token + apiKey + appName + company)));
    // No session mask yet: masked with the body length alone.
    writeFrame(JXPacketCmdAuth, serialized(auth));
}

void JXXMPP::readSocket() {
    // A slice of bytes at a time while few records wait; the rest stays in
    // the socket's buffer (which stops reading from the connection when
    // full) until the records are stored, when this runs again.
    while (m_socket->bytesAvailable() > 0 && JXXMPPProcess::wantsRecords(*this))
        socketDidReadData(m_socket->read(kSocketReadSlice), 0);
}

void JXXMPP::socketDidReadData(QByteArray data, long) {
    readData(std::move(data));
}

void JXXMPP::readData(QByteArray chunk) {
    // The frames of one read arrived together: one time for all of them.
    const auto outer = std::exchange(m_readArrival, FMReceivedTime::clockAt(identity(), now()));
    const bool whole = m_reader.readData(std::move(chunk));
    m_readArrival = outer;
    applyHeldReceipts();
    if (whole || !m_reader.isBroken()) return;
    // A declared body beyond any sane size: the stream cannot be trusted.
    const bool wasOpen = m_socketOpen;
    closeSocket();
    if (wasOpen) socketDidDisconnect(QStringLiteral("broken IM stream"));
}

void JXXMPP::dispatchFrame(int command, QByteArrayView body) {
    // Until the authentication is answered only that answer and a login
    // conflict mean anything: chat records, receipts, group answers and
    // errors that come before it are not processed (nor acknowledged).
    if (m_isLogined != 1 && command != JXPacketCmdAuthResult && command != JXPacketCmdLoginConflict) {
        if (m_droppedBeforeAuth++ == 0)
            qCWarning(lcIm).noquote() << "IM: frames before the authentication answer are dropped";
        return;
    }
    // The receipts of one read land together, once it is handled (frames
    // come only from readData).
    if (command == JXPacketCmdServerReceipt) {
        // One message for every receipt read: its strings keep their memory
        // (unless a large body grew them).
        thread_local Message::CommonSuccessProBuf receipt;
        parseBody(receipt, body);
        m_heldReceipts.append({text(receipt.messagehead().messageid()), receipt.seqno()});
        if (constexpr qsizetype kKept = 64 * 1024; body.size() > kKept) receipt = Message::CommonSuccessProBuf();
        return;
    }
    // Frames keep their order. A chat record is only queued here and stored
    // after the read; any other frame comes after the receipts before it.
    if (command != JXPacketCmdChat && command != JXPacketCmdOfflineChat) applyHeldReceipts();
    switch (command) {
    case JXPacketCmdAuthResult: authResult(body); break;
    case JXPacketCmdChat:
    case JXPacketCmdOfflineChat:
        // Stored after the read: the socket is read as fast as they are.
        JXXMPPProcess::enqueue(*this, body, command, false, JXXMPPProcess::Road::Socket);
        break;
    // A group pull goes the way of every received record, in its turn.
    case JXPacketCmdPullGroupsResult:
        JXXMPPProcess::enqueue(*this, body, command, false, JXXMPPProcess::Road::Socket);
        break;
    case JXPacketCmdGroupResult: roomRequestResult(body); break;
    case JXPacketCmdServerReceipt: chatReceipt(body); break;
    case JXPacketCmdError: messageError(body); break;
    case JXPacketCmdLoginConflict: loginConflict(body); break;
    default: break;
    }
}

void JXXMPP::socketDidDisconnect(const QString& error) {
    if (!m_isReconnect) return;
    const int before = m_isLogined;
    const bool wasAuthenticated = before == 1;
    if (!wasAuthenticated) attemptFailed();
    if (wasAuthenticated) identity().setLastOfflineTime(now());
    setMcode(QString());
    m_reader.reset();
    stopPingTimer();
    m_isLogined = -1;
    if (!error.isEmpty()) qCInfo(lcIm).noquote() << "IM connection ended:" << error;
    // A newer drop replaces the pending login.
    if (m_delayedLogin) m_delayedLogin->invalidate();
    m_delayedLogin = after(kReloginDelay, false, [this] { login(); });
    // The loss, and an attempt that failed, are announced at once (the main
    // window says so now, not at the next attempt); no back-off is armed:
    // the delayed login is the way back.
    if (before != -1) announceLoginState();
}

// --- session ------------------------------------------------------------------

void JXXMPP::login() {
    FM_ASSERT_MAIN_THREAD();
    m_isReconnect = true;
    if (m_isLogined == 1) return;
    // A connection attempt already under way is the login asked for: a
    // second one would only announce "connecting" again (the start-up asks
    // twice when the version check fails and the group list loads).
    if (m_isLogined == 0 && (m_socketOpen || m_configPending)) return;
    m_isLogined = 0;
    notify();
    if (m_failedAttempts >= kRefreshConfigurationAfter && m_configurationRefresh) refreshConfigurationThenConnect();
    else connectSocket();
}

void JXXMPP::refreshConfigurationThenConnect() {
    m_configPending = true;
    const quint64 request = ++m_configRequest;
    // Once, whichever comes first: the answer or the end of the wait.
    const auto proceed = [this, request] {
        if (!m_configPending || request != m_configRequest) return;
        m_configPending = false;
        if (m_configWait) m_configWait->invalidate();
        m_configWait.reset();
        // Still wanted: no logout or success came in between.
        if (m_isLogined == 0 && !m_socketOpen) connectSocket();
    };
    m_configWait = after(kConfigurationWait, false, proceed);
    std::weak_ptr<bool> alive = m_alive;
    m_configurationRefresh([alive, proceed] {
        if (alive.lock()) proceed();
    });
}

void JXXMPP::logout() {
    setMcode(QString());
    m_reader.reset();
    stopPingTimer();
    if (m_isLogined == 0) return;
    if (m_isLogined == 1) {
        const double t = now();
        identity().setLastOfflineTime(t);
        FMUserDefault::setObject(qint64(t), QStringLiteral("lastOfflineTime_%1").arg(myUserId()));
    }
    m_isLogined = -1;
    notify();
    disconnect();
}

void JXXMPP::disconnect() {
    m_isReconnect = false;
    closeSocket();
}

void JXXMPP::notify() {
    if (m_seqNo) m_seqNo->onLoginChanged(m_isLogined);
    // The back-off first: whoever hears the state also hears whether an
    // attempt is due.
    loginChanged();
    announceLoginState();
}

bool JXXMPP::willReconnect() const {
    if (m_isLogined == 1) return false;
    return hasReconnectTimer() || (m_delayedLogin && m_delayedLogin->isValid());
}

void JXXMPP::attemptFailed() {
    ++m_failedAttempts;
    if (!m_userAttempt) return;
    m_userAttempt = false;
    FMReports::send(FMReport::Kind::ReconnectFailed);
}

void JXXMPP::announceLoginState() {
    FMNotificationCenter::defaultCenter().postNotificationName(FMNotificationNames::xmppLoginNotifaction);
    Q_EMIT loginStateChanged(m_isLogined);
}

void JXXMPP::stopReconnectTimer() {
    if (m_reconnectTimer) m_reconnectTimer->invalidate();
    m_reconnectTimer.reset();
}

void JXXMPP::stopPingTimer() {
    if (m_pingTimer) m_pingTimer->invalidate();
    m_pingTimer.reset();
}

void JXXMPP::loginChanged() {
    if (!m_isReconnect) {
        m_isReconnect = true;
        return;
    }
    stopReconnectTimer();
    if (m_isLogined != 1 && m_reconnectTimerCount < kBackoffLimit)
        m_reconnectTimer = after(double(m_reconnectTimerCount), false, [this] { xmppTimerAction(); });
}

void JXXMPP::xmppTimerAction() {
    if (m_isLogined == 1) return;
    m_reconnectTimerCount += 1;
    // A connection still waiting for its authentication answer would refuse
    // the new connect: start the attempt on a fresh connection.
    if (m_isLogined == 0) {
        // An attempt the server never answered failed as well.
        if (m_socketOpen) attemptFailed();
        closeSocket();
    }
    logout();
    login();
}

void JXXMPP::authResult(QByteArrayView body) {
    Message::AuthRespMessageProBuf reply;
    parseBody(reply, body);
    const int status = reply.status();
    if (status == 1 && m_isLogined != 1) {
        setMcode(JXEncryptionAPI::getMcodeWithMcode(text(reply.mcode()), FMBuildSettings::companyName()));
        m_isLogined = 1;
        m_failedAttempts = 0;
        m_arrivals->restart(awayOnTheServersClock(identity()));
        stopPingTimer();
        // Without a configured interval there is no ping (a zero interval
        // would spin).
        const int interval = versionManage::sharedInstance()->XMPPPingTime();
        if (interval > 0) m_pingTimer = after(double(interval), true, [this] { pingTimerAction(); });
        m_roomPool->createAll();
        notify();
        // An offer to reconnect no longer holds; the user who asked hears
        // that it worked.
        if (m_userAttempt || m_offerOut) {
            FMReport back{FMReport::Kind::Reconnected};
            back.quiet = !m_userAttempt;
            m_userAttempt = m_offerOut = false;
            FMReports::send(back);
        }
        return;
    }
    if (status == 1) {
        // The resources are a comma-separated list; only the desktop resource
        // itself ("pc") means another desktop took over.
        const QStringList resources = text(reply.resources()).split(QLatin1Char(','));
        for (const QString& r : resources)
            if (r.trimmed() == QLatin1String("pc")) {
                loginConflict({});
                break;
            }
        return;
    }
    if (status == -1 || status == -2 || status == -3) {
        stopReconnectTimer();
        endLogin(FMReport::Kind::ConnectionBroken);
    }
}

void JXXMPP::endLogin(FMReport::Kind why) {
    FMReports::send(why);
}

void JXXMPP::loginConflict(QByteArrayView) {
    m_isReconnect = false;
    stopReconnectTimer();
    logout();
    identity().clearAccessToken();
    endLogin(FMReport::Kind::LoggedInElsewhere);
}

void JXXMPP::messageError(QByteArrayView body) {
    Message::CommonErrorProBuf error;
    parseBody(error, body);
    if (error.code() != -2) return;
    if (Msg m = m_poolSend.value(text(error.messagehead().messageid()))) {
        m->sendCount = 0;
        onSendTimeout(m);
    }
    FMReports::send(FMReport::Kind::SensitiveWordRefused, alertArgument(text(error.arg())));
}

void JXXMPP::pingTimerAction() {
    if (m_mcode.isEmpty()) return;
    Message::PingMessageProBuf ping;
    auto* head = ping.mutable_messagehead();
    head->set_from(utf8(myAddress()));
    head->set_messageid(utf8(getMessageId()));
    head->set_chattype(11);
    writeFrame(JXPacketCmdPing, serialized(ping));
}

void JXXMPP::offerReconnect() {
    // The offer may outlive the session.
    std::weak_ptr<bool> alive = m_alive;
    FMReport offer{FMReport::Kind::ReconnectOffered};
    offer.accepted = [this, alive] {
        if (alive.lock()) reconnectNow();
    };
    m_offerOut = true;
    FMReports::send(offer);
}

void JXXMPP::reconnectNow() {
    if (m_isLogined == 1) {
        m_offerOut = false;
        FMReport back{FMReport::Kind::Reconnected};
        FMReports::send(back);
        return;
    }
    m_userAttempt = true;
    xmppReLogin();
}

void JXXMPP::xmppReLogin() {
    if (m_isLogined == 1) return;
    if (m_isLogined == 0) closeSocket();   // as for the back-off: a fresh attempt
    logout();
    login();
}

bool JXXMPP::isNetworkReachable() const {
    return FMReachability::sharedInstance()->reachabilityStatus() != FMReachability::StatusNotReachable;
}

void JXXMPP::networkStatusChange(qint64 status) {
    if (status == FMReachability::StatusNotReachable) {
        logout();
        // A connection still being set up is given up too: offline until
        // the network returns.
        if (m_isLogined == 0) {
            closeSocket();
            m_isLogined = -1;
        }
        stopReconnectTimer();
        // A login still pending from an earlier drop would only try a dead
        // network every 10 s: wait for the network instead.
        if (m_delayedLogin) m_delayedLogin->invalidate();
        m_delayedLogin.reset();
        m_isReconnect = false;
        // Heard again now that no attempt is due any more.
        announceLoginState();
        return;
    }
    if (identity().isSignedIn()) login();
}

void JXXMPP::startNetworkWatch() {
    FMReachability::startMonitoring(this, [this](qint64 status) { networkStatusChange(status); });
}

// --- sending ------------------------------------------------------------------

void JXXMPP::setSendState(const Msg& msg, int state, SendStateWrite write, JXSendStateRows* rows) {
    using Write = JXMessageObject::SendStateWrite;
    const double at = now();
    if (state == -2 && m_storesOutgoing && !FDBDatabase::inTransactionHere()) {
        // Failed: shown so at once (pressed, it sends again), stored now or
        // once a file another process holds is free.
        msg->updateIsSend(state, at, Write::RecordOnly);
        FMKeptMessage::keepSendState({msg->key()}, state, FMMessageUpdate::Failed,
                                     [msg, state, at] { return msg->updateIsSend(state, at); });
        return;
    }
    // The record carries the state even when the store is not reachable.
    const Write how = !m_storesOutgoing ? Write::RecordOnly : write == WithNumber ? Write::WithSeqNo : Write::Stored;
    if (rows) rows->add(*msg, state, at, how);
    else msg->updateIsSend(state, at, how);
}

void JXXMPP::postMessageNotification(const char* name, const Msg& msg) {
    // Of a write (a read receipt applied): told once that is kept.
    FMAfterCommit::run([name, msg] {
        FMNotificationCenter::defaultCenter().postNotificationName(QString::fromLatin1(name), QVariant::fromValue(msg));
    });
}

namespace {

// Each conversation's "chatRecordTimeOut": every message sent needs it.
QString recordTimeOut(const QString& userId) {
    static FDBKeptByTable<QString> kept(FDBSharedTables::friendTableName());
    return kept.value(userId, [](const QString& id) {
        const auto row = FDBModel::FDB_read<FMUserModel>(id);
        return row ? row->chatRecordTimeOut : QString();
    });
}

} // namespace

void JXXMPP::sendMessage(const Msg& msg, const QString& roomName) {
    if (!msg) return;
    if (FDBDatabase::inTransactionHere()) {
        // Sent from within a transaction (a received record's read receipt,
        // a key notice): it speaks of what that writes, so it goes once the
        // transaction is kept, once however often the work is tried, and
        // not when it is rolled back; its pools and timers with it.
        afterCommit([this, msg, roomName] { sendMessage(msg, roomName); });
        return;
    }
    const double t0 = now();

    // Expiry from the conversation's setting (days).
    if (msg->deleteTime() <= 0) {
        const QString timeOut = recordTimeOut(msg->toUserId());
        bool ok = false;
        const double days = timeOut.toDouble(&ok);
        if (!timeOut.isEmpty() && ok && days > 0) msg->setDeleteTime(t0 + days * 24 * 60 * 60);
    }
    if (msg->isVisible() && msg->sendCount < 1) msg->sendCount = kResends;
    if (msg->messageId.isEmpty()) msg->setMsgId();
    msg->isEncrypt = false;

    const FMReceivedTime::ServerClock clock = FMReceivedTime::clockAt(identity(), t0);
    msg->timeSend = FMMessageManager::goingOutTime(*msg, clock.server, clock.uncertainty);
    m_arrivals->wrote(msg->sessionId(), msg->timeSend.toDouble());
    msg->chatType = roomName.size() >= 13 ? 2 : 1;
    if (msg->isSeqNoMsg()) msg->seqNo = -1;

    // The session's one outgoing message, filled anew: no allocation per
    // field and send. Written before anything below can send again.
    const Message::ChatMessage& wire = *m_wire;
    const bool formed = JXMessageObject::fillWireForm(msg, *m_wire);
    const qint32 type = msg->typeValue();
    if (!formed || !wire.has_messagehead()) {
        // The encryption refused it (no usable key): it has no wire form and
        // no resend can change that.
        m_poolSend.remove(msg->messageId);
        setSendState(msg, -2);
        msg->notifyTimeout();
        return;
    }
    // Without a session mask nothing is written; the time-out resends.
    if (!m_mcode.isEmpty()) writeFrame(JXPacketCmdChat, wire);

    if (type == 26) {
        bool present = false;
        for (const auto& r : m_poolSendRead)
            if (r->messageId == msg->messageId) { present = true; break; }
        if (!present) m_poolSendRead.append(msg);
    } else if (type != 201) {
        m_poolSend.insert(msg->messageId, msg);
    }

    if (isNetworkReachable() && m_isLogined == 1) {
        armSendTimer(msg);
        return;
    }
    setSendState(msg, -2);
    if (msg->fromUserId() != msg->toUserId() && type != 123) {
        m_poolSend.remove(msg->messageId);
        msg->notifyTimeout();
    }
}

void JXXMPP::onSendTimeout(const Msg& msg) {
    if (!msg) return;
    pruneSendTimers(msg->messageId);   // the one that fired holds the record
    if (msg->isSend.toInt() == 1) return;
    setSendState(msg, 0);
    if (msg->sendCount < 1) {
        setSendState(msg, -2);
        if (msg->fromUserId() != msg->toUserId() && msg->typeValue() != 123) msg->notifyTimeout();
        return;
    }
    login();
    sendMessage(msg, msg->getIsGroup() ? msg->toUserId() : QString());
    msg->sendCount -= 1;
}

void JXXMPP::sendMessageInvite(const Msg& msg) {
    if (!msg) return;
    m_poolSend.insert(msg->messageId, msg);
    armSendTimer(msg);
}

namespace {

// A resend wait: no run-loop timer of its own (a burst of sends started and
// stopped one each, and every stop searched the loop's timer list); the
// session's SendWaits fires it. It holds its message, not a closure (one
// allocation per send less); stopped, it lets go of the message at once.
class SendWait final : public JXTimerSource::Timer {
public:
    SendWait(double at, JXXMPP::Msg msg) : at(at), m_msg(std::move(msg)) {}
    void invalidate() override { m_msg.reset(); }
    bool isValid() const override { return m_msg != nullptr; }
    // The message whose resend is due, once (a fired wait is no longer valid).
    JXXMPP::Msg take() { return std::exchange(m_msg, nullptr); }
    const double at; // on the clock's monotonic time

private:
    JXXMPP::Msg m_msg;
};

// The session's resend waits in the order they fall due, with one timer
// set for the earliest; none at all while no wait is valid. A wait due
// asks its session to time its message out.
class SendWaits final : public QObject {
public:
    explicit SendWaits(JXXMPP* session)
        : QObject(session), m_session(session), m_timers(session->timerSource()) {
        setObjectName(QStringLiteral("sendWaits"));
    }
    ~SendWaits() override {
        if (m_timer) m_timer->invalidate();
    }
    static SendWaits* of(JXXMPP& session) {
        // The session met last, as every send and receipt asks.
        thread_local JXXMPP* lastSession = nullptr;
        thread_local QPointer<SendWaits> last;
        if (lastSession == &session && last) return last;
        auto* w = session.findChild<SendWaits*>(QStringLiteral("sendWaits"), Qt::FindDirectChildrenOnly);
        if (!w) w = new SendWaits(&session);
        lastSession = &session;
        last = w;
        return w;
    }

    std::shared_ptr<JXTimerSource::Timer> add(double seconds, JXXMPP::Msg msg) {
        auto wait = std::make_shared<SendWait>(m_timers->monotonic() + seconds, std::move(msg));
        // Waits start in time order, unless the clock was set back.
        auto place = m_waits.end();
        if (!m_waits.empty() && m_waits.back()->at > wait->at)
            place = std::upper_bound(m_waits.begin(), m_waits.end(), wait->at,
                                     [](double t, const auto& w) { return t < w->at; });
        const bool earliest = place == m_waits.begin();
        m_waits.insert(place, wait);
        // Stopped waits behind the first are swept now and then.
        if (m_waits.size() > m_sweepAt) {
            std::erase_if(m_waits, [](const auto& w) { return !w->isValid(); });
            m_sweepAt = std::max<size_t>(64, 2 * m_waits.size());
        }
        if (!m_firing && (earliest || !m_timer)) arm();
        return wait;
    }

    // After waits were stopped: with none left valid, no timer stays.
    void settle() {
        while (!m_waits.empty() && !m_waits.front()->isValid()) m_waits.pop_front();
        if (m_waits.empty() && !m_firing && m_timer) {
            m_timer->invalidate();
            m_timer.reset();
        }
    }

private:
    void arm() {
        if (m_timer) m_timer->invalidate();
        m_timer.reset();
        settle();
        if (m_waits.empty()) return;
        const double in = std::max(0.0, m_waits.front()->at - m_timers->monotonic());
        QPointer<SendWaits> self(this);
        m_timer = m_timers->schedule(in, false, [self] {
            if (self) self->due();
        });
    }
    void due() {
        QPointer<SendWaits> self(this);
        m_firing = true;
        m_timer.reset();
        // Sums of decimal steps are not exact: a hair's difference is the same time.
        const double now = m_timers->monotonic() + 1e-9;
        while (!m_waits.empty() && (!m_waits.front()->isValid() || m_waits.front()->at <= now)) {
            const auto wait = std::move(m_waits.front());
            m_waits.pop_front();
            // May add a wait (a resend) or end the session.
            if (JXXMPP::Msg msg = wait->take()) m_session->onSendTimeout(msg);
            if (!self) return;
        }
        m_firing = false;
        arm();
    }

    JXXMPP* m_session;
    std::shared_ptr<JXTimerSource> m_timers;
    std::deque<std::shared_ptr<SendWait>> m_waits;
    std::shared_ptr<JXTimerSource::Timer> m_timer;
    size_t m_sweepAt = 64;
    bool m_firing = false;
};

} // namespace

void JXXMPP::armSendTimer(const Msg& msg) {
    auto& timers = m_sendTimers[msg->messageId];
    std::erase_if(timers, [](const auto& t) { return !t->isValid(); });
    timers.push_back(SendWaits::of(*this)->add(kMaxWaitTime, msg));
}

void JXXMPP::pruneSendTimers(const QString& messageId) {
    const auto it = m_sendTimers.find(messageId);
    if (it == m_sendTimers.end()) return;
    std::erase_if(*it, [](const auto& t) { return !t->isValid(); });
    if (it->empty()) m_sendTimers.erase(it);
}

void JXXMPP::cancelSendTimers(const QString& messageId) {
    const auto it = m_sendTimers.find(messageId);
    if (it == m_sendTimers.end()) return;
    for (const auto& t : *it) t->invalidate();
    m_sendTimers.erase(it);
    SendWaits::of(*this)->settle();
}

// One receipt's state, shared by its write, its refusal and what its
// commit settles: one record of it, not a copy per closure.
struct JXXMPP::SentReceipt : std::enable_shared_from_this<SentReceipt> {
    SentReceipt(JXXMPP* session, std::weak_ptr<bool> alive, Msg m, QString messageId, ReceiptLevel level)
        : session(session), alive(std::move(alive)), m(std::move(m)), messageId(std::move(messageId)),
          level(level), isSend(this->m->isSend), isRead(this->m->isRead),
          timeReceive(this->m->timeReceive), content(this->m->content) {}
    JXXMPP* session;
    std::weak_ptr<bool> alive;
    Msg m;
    QString messageId;
    ReceiptLevel level;
    // What the record says until the store keeps the receipt.
    QVariant isSend, isRead, timeReceive;
    QString content;
    // What the try under way met (each try's settling runs before the next try).
    FDBDatabase::Fault fault = FDBDatabase::Fault::None;

    void restore() const {
        m->isSend = isSend;
        m->isRead = isRead;
        m->timeReceive = timeReceive;
        m->content = content;
    }
    void undo(bool resends) const {
        if (!alive.lock()) return;
        restore();
        if (resends && session->m_poolSend.contains(messageId)) session->armSendTimer(m);
    }
    // With `rows` its row is written with theirs at the run's write; the
    // fault it keeps is then what its run met so far (only a write of its
    // own, without `rows`, looks at it).
    bool write(JXSendStateRows* rows) {
        if (!alive.lock()) return false;
        const auto db = FDBDatabase::shared();
        // Each try starts from the record as the receipt found it: one
        // the lock stopped kept nothing, though it changed the record.
        restore();
        // What a friend request writes comes after the rows before it.
        if (rows && m->isAddFriendMsg() && m->getIsMySend()) rows->write();
        session->doSendFriendRequest(m);
        // The state, its time and the number, stored by one statement.
        session->setSendState(m, 1, WithNumber, rows);
        if (m->typeValue() == 202) m->content = localized(QStringLiteral("JX_AlreadyWithdraw"));
        if (session->m_storesOutgoing) m->updateUserLastMessage(1);
        fault = db->transactionFault();
        // Delivered once the store keeps it: announced, out of the pool,
        // its number checked. A caller's level undone leaves the record
        // as it was for its owner to try again; undone for another cause
        // than a lock, the message is sent again by its resend. (A write
        // of its own waits whole, and hears a refusal as `refused`.)
        db->whenSettled([self = shared_from_this()](bool kept) { self->settled(kept); });
        return fault == FDBDatabase::Fault::None;
    }
    void settled(bool kept) const {
        if (!alive.lock()) return;
        if (!kept) {
            if (level != OwnWrite) undo(level == CallersLevel || fault != FDBDatabase::Fault::Busy);
            return;
        }
        if (JXSynSeqNo* seq = session->m_seqNo) {
            seq->touch();
            seq->checkMsgSeqNo(m);
        }
        m->notifyReceiptAndMyLastSend();
        session->m_poolSend.remove(messageId);
        session->cancelSendTimers(messageId);
    }
};

void JXXMPP::chatReceipt(QByteArrayView body) {
    Message::CommonSuccessProBuf receipt;
    parseBody(receipt, body);
    msgReceiptWithMsgId(text(receipt.messagehead().messageid()), receipt.seqno());
}

void JXXMPP::applyHeldReceipts() {
    if (m_heldReceipts.isEmpty()) return;
    const QList<std::pair<QString, qint64>> held = std::exchange(m_heldReceipts, {});
    // A burst of acknowledgements shares one lock of the file and one commit.
    // Each receipt joins this level rather than opening its own: a level
    // settles the conversation-row updates put off before it, and one level
    // for the burst writes each row once.
    // Inside a level of the caller's they are that level's writes, which
    // its owner does not make again: a level undone sends them again.
    const ReceiptLevel level = FDBDatabase::inTransactionHere() ? CallersLevel : OwnWrite;
    QList<ReceiptWrite> writes;
    writes.reserve(held.size());
    for (const auto& [messageId, seqNo] : held)
        if (ReceiptWrite w = receiptWrite(messageId, seqNo, level); w.write) writes << std::move(w);
    if (level == OwnWrite) {
        keepReceipts(writes);
        return;
    }
    // Each runs whatever the one before it met, as the level's writes.
    JXSendStateRows rows;
    for (const ReceiptWrite& w : writes) {
        if (w.sent) {
            w.sent->write(&rows);
            continue;
        }
        rows.write();
        w.write();
    }
    rows.write();
}

bool JXXMPP::writeReceipts(const QList<ReceiptWrite>& writes) {
    JXSendStateRows rows;
    for (const ReceiptWrite& w : writes) {
        if (w.sent) {
            if (!w.sent->write(&rows)) return false;
            continue;
        }
        // A write of another kind comes after the rows before it.
        if (!rows.write() && FDBDatabase::shared()->transactionFault() != FDBDatabase::Fault::None) return false;
        if (!w.write()) return false;
    }
    rows.write();
    return FDBDatabase::shared()->transactionFault() == FDBDatabase::Fault::None;
}

bool JXXMPP::hasStore() { return m_storesOutgoing && FDBDatabase::shared()->db(); }

void JXXMPP::msgReceiptWithMsgId(const QString& messageId, qint64 seqNo) {
    // Inside a level of the caller's (a received record's slice) its writes
    // are that level's, tried again with it.
    if (FDBDatabase::inTransactionHere()) {
        if (const ReceiptWrite w = receiptWrite(messageId, seqNo, CallersLevelTriedAgain); w.write) w.write();
        return;
    }
    if (ReceiptWrite w = receiptWrite(messageId, seqNo, OwnWrite); w.write) keepReceipts({w});
}

void JXXMPP::keepReceipts(const QList<ReceiptWrite>& writes) {
    if (writes.isEmpty()) return;
    const auto writeAll = [writes] { return writeReceipts(writes); };
    // No account database: the records still change.
    if (!hasStore()) {
        writeAll();
        return;
    }
    // Now, or once a file another process holds is free, in this session:
    // meanwhile the messages show as taken, which the server says they are.
    // A store that refuses them leaves them to be sent again.
    QList<FMMessageKey> shown;
    shown.reserve(writes.size());
    for (const ReceiptWrite& w : writes)
        if (!w.shows.isEmpty()) shown << w.shows;
    FMKeptMessage::keepSendState(shown, 1, FMMessageUpdate::Sent, writeAll, FMKeptMessage::Refused::Forgets,
                                 [writes](FDBLockWait::Outcome outcome, FDBDatabase::Fault) {
                                     if (outcome != FDBLockWait::Outcome::Failed) return;
                                     for (const ReceiptWrite& w : writes)
                                         if (w.refused) w.refused();
                                 });
}

JXXMPP::ReceiptWrite JXXMPP::receiptWrite(const QString& messageId, qint64 seqNo, ReceiptLevel level) {
    const std::weak_ptr<bool> alive = m_alive;
    const Msg m = m_poolSend.value(messageId);
    if (m && m->typeValue() == 96) return {};
    if (m) m->seqNo = seqNo;
    if (m && m->isSend.toInt() != 1 && !m->messageId.isEmpty()) {
        // The server has it: no resend while its receipt waits for the store
        // (a lock another process holds). A store that refuses the receipt
        // leaves it sending, and its resend waits again.
        cancelSendTimers(messageId);
        const auto receipt = std::make_shared<SentReceipt>(this, alive, m, messageId, level);
        ReceiptWrite w;
        w.shows = m->key();
        // By address (no closure of its own to allocate); `state` owns it.
        w.refused = [r = receipt.get()] { r->undo(true); };
        w.write = [r = receipt.get()] { return r->write(nullptr); };
        w.sent = receipt.get();
        w.state = receipt;
        return w;
    }
    if (m) {
        // Acknowledged while its record already said delivered (records are
        // made delivered until their sender says otherwise): nothing is
        // pending any more, so it must not stay in the pool for good (once
        // what said delivered is kept, when it was written in this level).
        FDBDatabase::shared()->whenSettled([this, alive, messageId](bool kept) {
            if (!kept || !alive.lock()) return;
            m_poolSend.remove(messageId);
            cancelSendTimers(messageId);
        });
        return {};
    }
    for (qsizetype i = 0; i < m_poolSendRead.size(); ++i) {
        const Msg r = m_poolSendRead.at(i);
        if (r->messageId != messageId) continue;
        // The server has the read receipt: no resend while its write waits.
        cancelSendTimers(messageId);
        const auto resend = [this, alive, r] {
            if (alive.lock() && m_poolSendRead.contains(r)) armSendTimer(r);
        };
        ReceiptWrite w;
        w.refused = resend;
        w.write = [this, alive, r, messageId, resend, level] {
            if (!alive.lock()) return false;
            const auto db = FDBDatabase::shared();
            r->updateIsReadWithContent(); // announces the read
            postMessageNotification(FMNotificationNames::MessageReadTypeReceiptNotification, r);
            const FDBDatabase::Fault fault = db->transactionFault();
            // Out of the pool once the read is kept.
            db->whenSettled([this, alive, r, messageId, resend, level, fault](bool kept) {
                if (!alive.lock()) return;
                if (!kept) {
                    if (level == CallersLevel || (level == CallersLevelTriedAgain && fault != FDBDatabase::Fault::Busy))
                        resend();
                    return;
                }
                m_poolSendRead.removeOne(r);
                cancelSendTimers(messageId);
            });
            return fault == FDBDatabase::Fault::None;
        };
        return w;
    }
    return {};
}

void JXXMPP::doSendFriendRequest(const Msg& msg) {
    if (!msg || !msg->isAddFriendMsg() || !msg->getIsMySend()) return;
    const qint32 type = msg->typeValue();
    if (type == 500 || type == 502) {
        // Shown in the conversation as a text line: the service carries an
        // event, not this line.
        JXMessageObject::LocalLine line;
        line.content = msg->content;
        line.event = msg.get();
        JXMessageObject::writeLocalLine(line, JXMessageObject::LocalLineShows::Quiet);
    }
    // The sender's side of the friend-request state machine.
    {
        JXFriendObject request;
        request.loadFromMessageObj(*msg);
        request.doWriteDb();
    }
    JXXMPPFollowUps::get().saveFriendRequest(msg);
    msg->content = FMMessageManager::getNickAndLastContent(*msg);
    if (m_storesOutgoing) msg->updateUserLastMessage(0);
    FDBDatabase::shared()->whenSettled([msg](bool kept) {
        if (kept) msg->notifyNewMsg();
    });
}

// --- receipts -----------------------------------------------------------------

void JXXMPP::addReceiptMsg(const Msg& msg) {
    if (!msg) return;
    // A group's pull waits for no receipt: its record's number is checked
    // all the same. A history page's records are neither.
    if (msg->road == JXMessageObject::RoadHistory) return;
    if (msg->road == JXMessageObject::RoadPull) {
        if (m_seqNo && !msg->isRepeat) {
            m_seqNo->touch();
            m_seqNo->checkMsgSeqNo(msg);
        }
        return;
    }
    if (FDBDatabase::inTransactionHere()) {
        // Its number is checked in its record's transaction: a gap it shows
        // is kept with it, before its receipt can leave.
        if (m_seqNo && !msg->isPullMsg && !msg->isRepeat) m_seqNo->checkMsgSeqNo(msg);
        afterCommit([this, msg] { queueReceipt(msg, true); });
        return;
    }
    queueReceipt(msg, false);
}

void JXXMPP::afterCommit(std::function<void()> step) {
    FDBDatabase::shared()->whenKept([alive = std::weak_ptr<bool>(m_alive), step = std::move(step)] {
        if (alive.lock()) step();
    });
}

void JXXMPP::queueReceipt(const Msg& msg, bool numberChecked) {
    m_receiptArray.append(msg);
    // Without a session mask the queue waits for the next authentication.
    if (m_receiptArray.size() >= kReceiptBatch && !m_mcode.isEmpty()) receiptTimerAction();
    if (!m_seqNo) return;
    // A pulled message is not checked; reaching its receipt settles its number.
    if (msg->isPullMsg) m_seqNo->pulledMessageHandled(msg);
    else if (!msg->isRepeat && !numberChecked) m_seqNo->checkLater(msg);
}

void JXXMPP::receiptTimerAction() {
    const qint64 n = m_receiptTimerNum;
    m_receiptTimerNum = n + 1;
    if (n < 4 && m_receiptArray.size() < kReceiptBatch) return;
    m_receiptTimerNum = 0;
    // Entries are joined with ",": only ids received as such, each one id,
    // may go in, or one entry could acknowledge messages never received.
    QStringList ids;
    ids.reserve(m_receiptArray.size());
    for (const auto& m : m_receiptArray)
        if (JXXMPPRecordCheck::isSoundMessageId(m->messageId)) ids << m->messageId;
    const QString joined = ids.join(QLatin1Char(','));
    // Not written (no session mask): kept, so the server still learns of
    // these messages after the next authentication.
    if (!joined.isEmpty() && !writeReceipt(joined)) return;
    m_receiptArray.clear();
}

bool JXXMPP::sendMessageReceipt(const Msg& msg) {
    if (msg && (msg->road == JXMessageObject::RoadPull || msg->road == JXMessageObject::RoadHistory)) return false;
    if (FDBDatabase::inTransactionHere()) {
        // Written once its record is committed, not while the transaction is open.
        if (msg) afterCommit([this, msg] { sendMessageReceipt(msg); });
        return false;
    }
    if (msg && msg->isPullMsg && m_seqNo) m_seqNo->pulledMessageHandled(msg);
    if (m_mcode.isEmpty() || !msg) return false;
    if (!JXXMPPRecordCheck::isSoundMessageId(msg->messageId)) {
        qCWarning(lcIm).noquote() << "IM: no receipt for a message id that is not one sound id";
        return false;
    }
    return writeReceipt(msg->messageId);
}

void JXXMPP::settlePulled(const Msg& msg) {
    if (!msg) return;
    if (FDBDatabase::inTransactionHere()) {
        afterCommit([this, msg] { settlePulled(msg); });
        return;
    }
    if (m_seqNo) m_seqNo->pulledMessageHandled(msg);
}

bool JXXMPP::writeReceipt(const QString& ids) {
    if (m_mcode.isEmpty()) return false;
    Message::MessageReceiptStatusProBuf receipt;
    auto* head = receipt.mutable_messagehead();
    head->set_from(utf8(myAddress()));
    head->set_messageid(utf8(getMessageId()));
    head->set_chattype(1);
    receipt.set_status(2);
    receipt.set_messageid(utf8(ids));
    return writeFrame(JXPacketCmdReceipt, receipt);
}

// --- rooms --------------------------------------------------------------------

void JXXMPP::addRoomWithJid(const QString& jid, const std::shared_ptr<JXRoomObject>& delegate) {
    m_roomDelegate = delegate;
    if (!jid.isEmpty()) m_roomRequests.insert(jid, delegate);
    Message::JoinGroupMessageProBuf join;
    auto* head = join.mutable_messagehead();
    head->set_from(utf8(myAddress()));
    head->set_messageid(utf8(getMessageId()));
    head->set_chattype(2);
    join.set_jid(utf8(jid));
    writeFrame(JXPacketCmdJoinGroup, serialized(join));
}

void JXXMPP::exitRoomWithJid(const QString& jid, const std::shared_ptr<JXRoomObject>& delegate) {
    m_roomDelegate = delegate;
    if (!jid.isEmpty()) m_roomRequests.insert(jid, delegate);
    Message::ExitGroupMessageProBuf exit;
    auto* head = exit.mutable_messagehead();
    head->set_from(utf8(myAddress()));
    head->set_messageid(utf8(getMessageId()));
    head->set_chattype(2);
    exit.set_jid(utf8(jid));
    writeFrame(JXPacketCmdExitGroup, serialized(exit));
}

void JXXMPP::roomRequestResult(QByteArrayView body) {
    Message::GroupMessageRespProBuf reply;
    parseBody(reply, body);
    // The answer names its room: it goes to the room that asked, not to
    // whichever room asked last.
    std::shared_ptr<JXRoomObject> target;
    const QString jid = text(reply.jid());
    const auto it = m_roomRequests.find(jid);
    if (it != m_roomRequests.end()) {
        target = it->lock();
        if (!target) m_roomRequests.erase(it);
    } else {
        target = m_roomDelegate.lock();
    }
    if (target) target->roomRequestResultWithStatus(reply.status(), reply.isexit());
}

// --- group pull ---------------------------------------------------------------

void JXXMPP::joinAllRoom() {
    const auto rooms = JXUserObject::sharedInstance()->fetchAllRoomsFromLocalInJionAllRoom();
    if (!rooms) return;
    // The server answers with what it took after the time asked: a time on
    // its clock. The newest stored time is one (never later than that clock
    // when it came), unless what came since the account went away holds a
    // later one (a fetched record placed at its arrival, an own message
    // that did not go out): then the time it went away, kept to the second.
    const double away = awayOnTheServersClock(identity()) * 1000.0;
    const double awayUpTo = away + 1000.0;
    QStringList entries;
    for (const auto& room : *rooms) {
        if (!room || room->userId.isEmpty()) continue;
        const Msg last = FDBServer::fetchLastMessageWithUser(room->userId);
        double ms = last ? last->timeSend.toDouble() * 1000.0
                         : identity().lastOfflineTime() * 1000.0 + identity().timeDifference();
        if (last && away > 0) ms = std::min(ms, awayUpTo);
        qint64 t = std::isfinite(ms) ? qint64(std::trunc(std::clamp(ms, -9.0e18, 9.0e18))) : 0;
        if (t < 0) t = 0;
        const QString entry = QStringLiteral("%1,%2,").arg(room->userId).arg(t);
        if (!entries.contains(entry)) entries << entry;
        m_pulledSince.insert(room->userId, double(t) / 1000.0);
    }
    if (entries.isEmpty()) return;
    after(kJoinPullDelay, false, [this, entries] { pullBatchGroupMessageReqWithJidListArray(entries); });
}

void JXXMPP::pullBatchGroupMessageReqWithJidListArray(const QStringList& entries) {
    Message::PullBatchGroupMessageReqProBuf pull;
    auto* head = pull.mutable_messagehead();
    head->set_from(utf8(myAddress()));
    head->set_messageid(utf8(getMessageId()));
    head->set_chattype(2);
    for (const QString& e : entries) pull.add_jidlist(utf8(e));
    pull.set_endtime(qint64(std::trunc(identity().serverTime(now()) * 1000.0))); // on the server's clock, as the start
    writeFrame(JXPacketCmdPullGroups, serialized(pull));
}

void JXXMPP::getRoomHistoryWithUserId(const QString& roomId, qint64 startSeqNo) {
    pullBatchGroupMessageReqWithJidListArray(
        {QStringLiteral("%1,%2,%3").arg(roomId, QString(), QString::number(qint32(startSeqNo)))});
}

void JXXMPP::pullRoomSince(const QString& jid, double since) {
    if (jid.isEmpty()) return;
    const qint64 ms = std::isfinite(since) ? std::max<qint64>(0, qint64(std::trunc(since * 1000.0))) : 0;
    m_pulledSince.insert(jid, double(ms) / 1000.0);
    pullBatchGroupMessageReqWithJidListArray({QStringLiteral("%1,%2,").arg(jid).arg(ms)});
}

JXXMPP::Msg JXXMPP::findMessageWithUserId(const FMMessageKey& message) {
    if (myUserId().isEmpty()) return nullptr;
    return JXMessageObject().getMsgWithMsgId(message);
}

void JXXMPP::roomPullMessageResp(QByteArrayView body) { roomPullMessageResp(body, arrivalClock()); }

void JXXMPP::roomPullMessageResp(QByteArrayView body, const FMReceivedTime::ServerClock& arrival) {
    Message::PullGroupMessageRespProBuf reply;
    parseBody(reply, body);
    const QString roomJid = text(reply.jid());
    const QString me = myUserId();
    // The room names the table everything below goes to.
    if (!JXXMPPRecordCheck::isSoundId(roomJid)) {
        qCWarning(lcIm).noquote() << "IM: refused a group-pull answer with an unusable room id";
        return;
    }
    // Each record takes the road every received record takes, as a record
    // of the room it was pulled from, placed on the server's clock after the
    // time the pull asked from.
    const double since = m_pulledSince.value(roomJid);
    const auto db = FDBDatabase::shared();
    for (int i = 0; i < reply.messagelist_size(); ++i) {
        // A write of the transaction failed for the store's sake: none of
        // it is kept, and the intake tries the whole answer again.
        if (db->transactionFault() != FDBDatabase::Fault::None) return;
        const Message::OffChatMessage& o = reply.messagelist(i);
        const Msg m = JXMessageObject::getOffMsgObjWithPbobjc(o);
        if (!m || m->chatType == 1) continue;
        m->road = JXMessageObject::RoadPull;
        m->receivedAs = QByteArray::fromStdString(o.SerializeAsString());
        m->receivedAsOffline = true;
        JXXMPPProcess::asFetchedFrom(*m, roomJid);
        m_arrivals->place(*m, JXArrivals::Road::Fetched, arrival, me, since);
        JXXMPPProcess::processMsg(*this, m);
    }
    if (db->transactionFault() != FDBDatabase::Fault::None) return;
    // The room's unread count is the service's count of the answer, less
    // what of it did not become unread here: each record counted itself as
    // it was stored, so what the count says beyond (or short of) the
    // records sent is added. Counted in 64 bits from a count held to the
    // 32-bit range, so neither can overflow.
    constexpr qint64 kMaxUnread = std::numeric_limits<qint32>::max();
    const qint64 beyond = std::clamp<qint64>(reply.count(), 0, kMaxUnread) - reply.messagelist_size();
    if (beyond != 0)
        if (const auto room = JXUserObject::sharedInstance()->getUserById(roomJid))
            JXMessageObject::sharedInstance()->updateNewMsgCount(
                qint32(std::clamp<qint64>(qint64(room->unReadMsgs) + beyond, 0, kMaxUnread)), roomJid);
    FMNewMsgBurst::shared().batchStored();
}

// --- received chat records ----------------------------------------------------

void JXXMPP::chatResult(QByteArrayView body, int command, bool isPullMsg) {
    // Decoded and processed on a coming turn, in arrival order.
    JXXMPPProcess::enqueue(*this, body, command == JXPacketCmdChat ? JXPacketCmdChat : JXPacketCmdOfflineChat,
                           isPullMsg, JXXMPPProcess::Road::HandedOver);
}

FMReceivedTime::ServerClock JXXMPP::arrivalClock() const {
    return m_readArrival ? *m_readArrival : FMReceivedTime::clockAt(identity(), now());
}

void JXXMPP::placeArrival(JXMessageObject& record, FMReceivedTime::Road road,
                          const FMReceivedTime::ServerClock& arrival) {
    m_arrivals->place(record, road, arrival, myUserId());
}

void JXXMPP::processMsg(const Msg& msg) {
    if (!msg) return;
    if (m_messageHandler) {
        m_messageHandler(msg);
        return;
    }
    JXXMPPProcess::processMsg(*this, msg);
}
