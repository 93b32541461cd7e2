#pragma once

#include "foundation/FMSubject.h"

#include <QObject>

#include <functional>

class QNetworkInformation;

// The network status, mirrored from Qt's network information (the system's
// network manager) with these values:
//   -1 unknown, 0 not reachable, 1 reachable over a cellular link,
//   2 reachable over Wi-Fi (or any other local link).
// Without a backend (no network manager, as in a container) it stays unknown,
// which callers treat as reachable.
class FMReachability : public QObject {
    Q_OBJECT
public:
    enum : qint64 { StatusUnknown = -1, StatusNotReachable = 0, StatusViaWWAN = 1, StatusViaWiFi = 2 };

    // Created on first use (its monitor starts then) and kept for the process.
    static FMReachability* sharedInstance();

    qint64 reachabilityStatus() const { return m_reachabilityStatus; }

    // The hook for the IM session: `complete` gets the current status at once,
    // then every change until `owner` is destroyed (a null owner: for the
    // process). Without a callback nothing happens.
    static void startMonitoring(const QObject* owner, std::function<void(qint64)> complete);

    // Installs the observation of the application becoming active.
    void bindActions();

    // Loads the system's network monitor (once) and follows it. Called on
    // its own from the event loop soon after the first use; tests may call
    // it to have the monitor at once.
    void loadMonitor();

    // A status change from the monitor: stores it, logs it and tells the
    // followers. Tests inject statuses here.
    void reachabilityDidChange(qint64 status);

    static QString statusText(qint64 status);
    // The status the monitor reports now.
    static qint64 monitorStatus();

private Q_SLOTS:
    void applicationStateChanged(Qt::ApplicationState state);

protected:
    void customEvent(QEvent* event) override;

private:
    FMReachability();
    void monitorChanged();

    qint64 m_reachabilityStatus = StatusUnknown;
    qint64 m_lastMonitorStatus = StatusUnknown;
    bool m_monitorLoaded = false;
    bool m_statusReported = false; // a status reached the followers
    FMSubjectT<qint64> m_changes;
};
