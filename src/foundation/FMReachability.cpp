#include "foundation/FMReachability.h"
#include "foundation/FMLog.h"

#include "foundation/FMDispatch.h"

#include <QCoreApplication>
#include <QDebug>
#include <QNetworkInformation>

FMReachability* FMReachability::sharedInstance() {
    static FMReachability* instance = [] {
        auto* r = new FMReachability; // lives for the process
        if (QCoreApplication* app = QCoreApplication::instance()) r->moveToThread(app->thread());
        if (!QNetworkInformation::instance()) QNetworkInformation::loadDefaultBackend();
        r->m_reachabilityStatus = r->m_lastMonitorStatus = monitorStatus();
        r->bindActions();
        return r;
    }();
    return instance;
}

FMReachability::FMReachability() = default;

qint64 FMReachability::monitorStatus() {
    QNetworkInformation* info = QNetworkInformation::instance();
    if (!info) return StatusUnknown;
    switch (info->reachability()) {
    case QNetworkInformation::Reachability::Unknown:
        return StatusUnknown;
    case QNetworkInformation::Reachability::Disconnected:
        return StatusNotReachable;
    default:
        // Local and site-only networks count as reachable: the servers of a
        // deployment may sit on the same network.
        return info->transportMedium() == QNetworkInformation::TransportMedium::Cellular ? StatusViaWWAN
                                                                                            : StatusViaWiFi;
    }
}

QString FMReachability::statusText(qint64 status) {
    switch (status) {
    case StatusNotReachable: return QStringLiteral("Not Reachable");
    case StatusViaWWAN: return QStringLiteral("Reachable via WWAN");
    case StatusViaWiFi: return QStringLiteral("Reachable via WiFi");
    default: return QStringLiteral("Unknown");
    }
}

void FMReachability::bindActions() {
    if (QNetworkInformation* info = QNetworkInformation::instance()) {
        connect(info, &QNetworkInformation::reachabilityChanged, this, &FMReachability::monitorChanged);
        connect(info, &QNetworkInformation::transportMediumChanged, this, &FMReachability::monitorChanged);
    }
    // The application-state signal belongs to the GUI application; this
    // library links no GUI module, so it is found by name.
    QCoreApplication* app = QCoreApplication::instance();
    if (app && app->metaObject()->indexOfSignal("applicationStateChanged(Qt::ApplicationState)") >= 0)
        connect(app, SIGNAL(applicationStateChanged(Qt::ApplicationState)), this,
                SLOT(applicationStateChanged(Qt::ApplicationState)));
}

void FMReachability::applicationStateChanged(Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) m_reachabilityStatus = monitorStatus();
}

void FMReachability::monitorChanged() {
    const qint64 status = monitorStatus();
    if (status == m_lastMonitorStatus) return; // one notification per change
    m_lastMonitorStatus = status;
    reachabilityDidChange(status);
}

void FMReachability::reachabilityDidChange(qint64 status) {
    if (!FMDispatch::isMainThread()) {
        FMDispatch::mainAsync([this, status] { reachabilityDidChange(status); });
        return;
    }
    m_reachabilityStatus = status;
    qCDebug(lcFoundation).noquote() << QStringLiteral("FMReachability 网络状态变化 : %1").arg(statusText(status));
    m_changes.sendNext(status);
}

void FMReachability::startMonitoring(const QObject* owner, std::function<void(qint64)> complete) {
    if (!complete) return;
    FMReachability* self = sharedInstance();
    complete(self->reachabilityStatus());
    self->m_changes.subscribe(owner ? owner : self, std::move(complete));
}
