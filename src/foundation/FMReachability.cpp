#include "foundation/FMReachability.h"
#include "foundation/FMLog.h"

#include "foundation/FMDispatch.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QNetworkInformation>

namespace {
// Asks the instance, on its own thread, to load the monitor.
const QEvent::Type kLoadMonitorEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
} // namespace

FMReachability* FMReachability::sharedInstance() {
    static FMReachability* instance = [] {
        auto* r = new FMReachability; // lives for the process
        QCoreApplication* app = QCoreApplication::instance();
        if (app) r->moveToThread(app->thread());
        r->bindActions();
        // Loading the system's network monitor takes a plugin scan and a
        // system-bus attempt: with an event loop it waits until what is
        // already queued (a launch's screens) is done, and the status stays
        // unknown (counted as reachable) meanwhile.
        if (app)
            QCoreApplication::postEvent(r, new QEvent(kLoadMonitorEvent), Qt::LowEventPriority);
        else
            r->loadMonitor();
        return r;
    }();
    return instance;
}

void FMReachability::customEvent(QEvent* event) {
    if (event->type() == kLoadMonitorEvent) loadMonitor();
}

void FMReachability::loadMonitor() {
    if (m_monitorLoaded) return;
    m_monitorLoaded = true;
    if (!QNetworkInformation::instance()) QNetworkInformation::loadDefaultBackend();
    if (QNetworkInformation* info = QNetworkInformation::instance()) {
        connect(info, &QNetworkInformation::reachabilityChanged, this, &FMReachability::monitorChanged);
        connect(info, &QNetworkInformation::transportMediumChanged, this, &FMReachability::monitorChanged);
    }
    // The first reading reaches the followers as a change; a status reported
    // before it (nothing does in the application) stands.
    if (m_statusReported)
        m_lastMonitorStatus = monitorStatus();
    else
        monitorChanged();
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
    // The monitor's own signals are connected once it is loaded.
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
    m_statusReported = true;
    qCDebug(lcFoundation).noquote() << QStringLiteral("FMReachability 网络状态变化 : %1").arg(statusText(status));
    m_changes.sendNext(status);
}

void FMReachability::startMonitoring(const QObject* owner, std::function<void(qint64)> complete) {
    if (!complete) return;
    FMReachability* self = sharedInstance();
    complete(self->reachabilityStatus());
    self->m_changes.subscribe(owner ? owner : self, std::move(complete));
}
