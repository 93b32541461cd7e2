#include "session/FMConfigurationRefresh.h"

#include "foundation/FMLog.h"
#include "foundation/versionManage.h"
#include "http/JXServer.h"

void FMConfigurationRefresh::request(std::function<void()> done) {
    const bool first = m_waiting.empty();
    m_waiting.push_back(std::move(done));
    if (first) JXServer::sharedInstance()->getSetting(this);
}

void FMConfigurationRefresh::didServerResultSucces(const Request&, const std::optional<QVariantMap>& dict,
                                                   const std::optional<QVariantList>&) {
    if (dict) versionManage::sharedInstance()->didReceive(*dict);
    finish();
}

std::optional<int> FMConfigurationRefresh::didServerResultFailed(const Request&, const std::optional<QVariantMap>&) {
    qCInfo(lcSession) << "the configuration could not be asked again; the known one is kept";
    finish();
    return 0;
}

std::optional<int> FMConfigurationRefresh::didServerConnectError(const Request&, const FMError&) {
    finish();
    return 0;
}

void FMConfigurationRefresh::finish() {
    const auto waiting = std::exchange(m_waiting, {});
    for (const auto& done : waiting)
        if (done) done();
}
