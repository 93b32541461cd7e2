#pragma once

#include "foundation/FMError.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

class JXServer;
class JXXMPP;

// What the main screen starts after a sign-in and the state its left column
// shows, free of widgets. start() makes the fixed system rows, asks for the
// newest version, then the whole friend list and, once it is stored, the
// group list; 1.0 s after the group list (and 1.0 s after a failed version
// check) the IM session logs in, once: the first of the two to come due logs
// in, and neither schedules again after that. The online state follows the
// IM session; the Messages badge is the unread total's text.
class FMMainScreenModel : public QObject {
    Q_OBJECT
public:
    // The IM session the screen starts and the HTTP session of the version
    // check (the account session's).
    FMMainScreenModel(std::shared_ptr<JXXMPP> im, std::shared_ptr<JXServer> http, QObject* parent = nullptr);
    ~FMMainScreenModel() override;

    // The start-up sequence; a second call does nothing.
    void start();
    // What the start-up has done so far, in order: "system rows", "version
    // check", "friends", "groups", "im login" (each login it scheduled).
    QStringList steps() const { return m_steps; }

    // The running version the check compares (the application's by default).
    void setRunningVersion(const QString& version) { m_runningVersion = version; }
    QString runningVersion() const;
    // Whether a server version is newer than the running one (an empty or
    // missing version never is).
    static bool offersUpdate(const QString& running, const QString& server);
    // The version offered by the last check (empty: none).
    QString offeredVersion() const { return m_offered.value(QStringLiteral("versionNo")).toString(); }

    // The IM session is authenticated (the online dot is green).
    bool isOnline() const { return m_online; }
    // What the main window says of the IM link while it is not online (the
    // key of its text): "" online or before the first attempt, "正在连接…"
    // while an attempt runs, "连接已断开，正在重新连接…" while the next one
    // is due, "未连接" when none is (the user went offline, or the network
    // is gone).
    QString linkNotice() const { return m_linkNotice; }
    // The status menu: "在线" logs in unless authenticated, "离线" logs out
    // (without reconnecting) only while authenticated.
    void goOnline();
    void goOffline();

    // The Messages badge: the unread total's text ("" / "n" / "99+") as the
    // unread badge hands it; the number shown is its integer value ("99+"
    // reads 99).
    void setMsgNewNum(const QString& text);
    QString msgNewNum() const { return m_badgeText; }
    int messagesBadgeCount() const;

    // The IM login waits this long after the group list (or a failed check).
    static constexpr double kLoginDelay = 1.0;

Q_SIGNALS:
    void onlineChanged(bool online);
    void linkNoticeChanged(const QString& key);
    void messagesBadgeChanged(const QString& text);
    // A newer version is offered (the reply's model: "versionNo", ...).
    void versionOffered(const QVariantMap& version);

private:
    void versionArrived(const FMAPIResult& result);
    void loadGroups();
    void scheduleLogin();
    void updateOnline();

    std::shared_ptr<JXXMPP> m_im;
    std::weak_ptr<JXServer> m_http;
    QStringList m_steps;
    QString m_runningVersion;
    QVariantMap m_offered;
    QString m_badgeText;
    QString m_linkNotice;
    bool m_online = false;
    bool m_started = false;
    bool m_loginMade = false; // the start-up's login came due
};
