/*
 * Runs the main screen's start-up as two separate chains of replies and turns the IM session's
 * login state into an online flag and a notice text. One chain goes from friends to groups to
 * login; the other is the version check, which leads to the login when it fails. Both end in
 * scheduleLogin, where m_loginMade lets just one of the timers they start go further. Apart from
 * the start-up, updateOnline answers the session's signal, compares the new state with the kept
 * one and emits only the differences.
 */
#include "presentation/FMMainScreenModel.h"

#include "api/FMFriendAPIs.h"
#include "api/FMGroupInfoAPI.h"
#include "foundation/FMReachability.h"
#include "foundation/FMString.h"
#include "foundation/JXTimerSource.h"
#include "foundation/versionManage.h"
#include "http/JXServer.h"
#include "im/JXXMPP.h"
#include "storage/JXUserObject.h"

#include <QCoreApplication>

#include <utility>

FMMainScreenModel::FMMainScreenModel(std::shared_ptr<JXXMPP> im, std::shared_ptr<JXServer> http, QObject* parent)
    : QObject(parent), m_im(std::move(im)), m_http(std::move(http)) {
    // The session's state is not read here, so the model stays offline with an empty notice until
    // the first loginStateChanged arrives.
    if (m_im) connect(m_im.get(), &JXXMPP::loginStateChanged, this, &FMMainScreenModel::updateOnline);
}

FMMainScreenModel::~FMMainScreenModel() = default;

void FMMainScreenModel::start() {
    if (m_started) return;
    m_started = true;
    JXUserObject::sharedInstance()->createSystemFriend();
    m_steps << QStringLiteral("system rows");
    // Replies may come after the model is gone; the QPointer then reads null and the callbacks do
    // nothing.
    QPointer<FMMainScreenModel> self(this);
    // A failed check is the screen's own business: nobody is told.
    if (const auto http = m_http.lock())
        http->updateVersion(JXServer::quiet([self](const FMAPIResult& result) {
            if (self) self->versionArrived(result);
        }));
    // Marks the stage as passed, not a request as sent: it is added even when the HTTP session has
    // already expired.
    m_steps << QStringLiteral("version check");
    FMGetFriendListAPI::start(FMGetFriendListAPI::kDefaultPageSize, [self](const FMAPIResult& result) {
        // The endpoint's store write announced the list (the contact lists
        // follow it); a failure was reported and ends the chain.
        if (!self || !result.isSuccess()) return;
        self->loadGroups();
    });
    m_steps << QStringLiteral("friends");
}

void FMMainScreenModel::loadGroups() {
    auto groups = std::make_shared<FMGetGroupListAPI>();
    QPointer<FMMainScreenModel> self(this);
    groups->completion = [self](const FMAPIResult& result) {
        if (!result.isSuccess()) return;
        if (self) self->scheduleLogin();
    };
    groups->request()();
    m_steps << QStringLiteral("groups");
}

void FMMainScreenModel::scheduleLogin() {
    // The start-up's login is made once. Once it ran, the IM session keeps
    // itself up (reconnects, the user's "离线"): a reply arriving after it
    // must not log in again, out of turn.
    if (m_loginMade) return;
    m_steps << QStringLiteral("im login");
    std::weak_ptr<JXXMPP> im = m_im;
    JXTimerSource::shared()->after(kLoginDelay, this, [this, im] {
        // Two timers can be pending when the group list and a failed check arrive within a second
        // of each other; the exchange lets the first through and stops the second. The flag is set
        // before the network test, so a start-up without a network uses up this login as well.
        if (std::exchange(m_loginMade, true)) return;
        // Without a network the network watch logs in once it returns.
        if (FMReachability::sharedInstance()->reachabilityStatus() == FMReachability::StatusNotReachable) return;
        if (const auto session = im.lock()) session->login();
    });
}

QString FMMainScreenModel::runningVersion() const {
    // Tests for null, not for empty: a version set to an empty but non-null string still counts as
    // set.
    if (!m_runningVersion.isNull()) return m_runningVersion;
    const QString app = QCoreApplication::applicationVersion();
    return app.isEmpty() ? versionManage::sharedInstance()->version() : app;
}

bool FMMainScreenModel::offersUpdate(const QString& running, const QString& server) {
    return !FMString::fm_isLatestCurrentVesion(running, server);
}

void FMMainScreenModel::versionArrived(const FMAPIResult& result) {
    if (!result.isSuccess()) {
        scheduleLogin();
        return;
    }
    const QVariantMap version = result.data.toMap();
    if (!offersUpdate(runningVersion(), version.value(QStringLiteral("versionNo")).toString())) return;
    // Stored before the signal, so a slot that calls offeredVersion() already gets the new number.
    m_offered = version;
    Q_EMIT versionOffered(version);
}

void FMMainScreenModel::goOnline() {
    if (m_im && m_im->isLogined() != 1) m_im->login();
}

void FMMainScreenModel::goOffline() {
    if (!m_im || m_im->isLogined() != 1) return;
    // Reconnecting is switched off before the logout, so that whatever reacts to the lost login
    // already finds it off.
    m_im->setIsReconnect(false);
    m_im->logout();
}

void FMMainScreenModel::updateOnline() {
    if (!m_im) return;
    const int state = m_im->isLogined();
    // Only 1 (logged in), 0 (attempt running) and -1 (down) are handled; another value leaves the
    // notice and the flag as they were.
    if (state != -1 && state != 0 && state != 1) return;
    const QString notice = state == 1   ? QString()
                           : state == 0 ? QStringLiteral("正在连接…")
                           : m_im->willReconnect() ? QStringLiteral("连接已断开，正在重新连接…")
                                                   : QStringLiteral("未连接");
    // Compared apart from the flag, because the notice can change while the model stays offline,
    // as when state 0 turns into -1. It is also sent first: a slot of linkNoticeChanged that asks
    // isOnline() still gets the former value.
    if (notice != m_linkNotice) {
        m_linkNotice = notice;
        Q_EMIT linkNoticeChanged(notice);
    }
    const bool online = state == 1;
    if (online == m_online) return;
    m_online = online;
    Q_EMIT onlineChanged(online);
}

void FMMainScreenModel::setMsgNewNum(const QString& text) {
    if (text == m_badgeText) return;
    m_badgeText = text;
    Q_EMIT messagesBadgeChanged(text);
}

int FMMainScreenModel::messagesBadgeCount() const {
    // toInt() fails on the plus sign and would give 0, so this text is mapped by hand. The empty
    // badge needs no case, since the 0 it yields is right.
    if (m_badgeText == QLatin1String("99+")) return 99;
    return m_badgeText.toInt();
}
