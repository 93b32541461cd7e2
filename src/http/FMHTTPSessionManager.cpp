/*
 * Supplies the HTTP session settings and creates the network manager on demand. Choosing a
 * serializer style also runs defaultConfig, which rewrites the time-out, the concurrency limit and
 * the accepted types. Since sharedInstance chooses style 0 on each call, settings changed on the
 * shared session last only until the next call.
 */
#include "http/FMHTTPSessionManager.h"

#include "http/FMHTTPTransport.h"
#include "http/FMNetworkingConfig.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>

namespace {
double& timeoutSetting() {
    static double seconds = 0;
    return seconds;
}
} // namespace

FMSessionManager::FMSessionManager() = default;

FMSessionManager::~FMSessionManager() = default;

QNetworkAccessManager* FMSessionManager::manager() const {
    // The pointer turns null when the application deletes the manager, so a later call creates a
    // new one.
    if (!m_manager) m_manager = FMHTTPTransport::newApplicationManager();
    return m_manager;
}

void FMSessionManager::setSerializerStyle(quint64 style) {
    if (style == 0 || style == 1) m_style = style;
    // Runs even if the style was refused.
    defaultConfig();
}

std::shared_ptr<FMHTTPSessionManager> FMHTTPSessionManager::sharedInstance() {
    // Kept for the life of the process (never destroyed after the event loop).
    static auto& instance = *new std::shared_ptr<FMHTTPSessionManager>();
    // The host is read once, when the instance is created.
    if (!instance) instance = std::make_shared<FMHTTPSessionManager>(FMNetworkingConfig::sharedInstance()->apiHost());
    instance->setSerializerStyle(0);
    return instance;
}

FMHTTPSessionManager::FMHTTPSessionManager(const QString& baseURL) {
    if (!baseURL.isEmpty()) m_baseURL = QUrl(baseURL);
    // The virtual defaultConfig is already this class's own here; from the base constructor it
    // would still be pure.
    setSerializerStyle(0);
}

void FMHTTPSessionManager::defaultConfig() {
    m_maxConcurrent = 5;
    // Copies the setting, so setDefaultTimeout reaches an existing session at its next
    // defaultConfig.
    m_timeout = defaultTimeout();
    m_acceptable = QStringList{"application/octet-stream",
                               "application/json",
                               "text/json",
                               "text/plain",
                               "text/*",
                               "multipart/form-data",
                               "image/*",
                               "application/pdf",
                               "application/x-gzip",
                               "application/zip",
                               "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
                               "video/mp4",
                               "video/quicktime"};
}

void FMHTTPSessionManager::setDefaultTimeout(double seconds) { timeoutSetting() = seconds; }

double FMHTTPSessionManager::defaultTimeout() { return timeoutSetting() > 0 ? timeoutSetting() : 30; }
