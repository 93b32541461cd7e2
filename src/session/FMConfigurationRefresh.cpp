/*
 * Shares one configuration request among the callers that ask while it is out: request() queues a
 * callback and sends only if the queue was empty, and arrived() stores a successful map, then runs
 * the queue after success and failure alike.
 */
#include "session/FMConfigurationRefresh.h"

#include "foundation/FMLog.h"
#include "foundation/versionManage.h"
#include "http/JXServer.h"

#include <utility>

void FMConfigurationRefresh::request(std::function<void()> done) {
    const bool first = m_waiting.empty();
    m_waiting.push_back(std::move(done));
    if (!first) return;
    FMWeakRef<FMConfigurationRefresh> self(this);
    JXServer::sharedInstance()->getSetting(JXServer::quiet([self](const FMAPIResult& result) {
        if (FMConfigurationRefresh* refresh = self.get()) refresh->arrived(result);
    }));
}

void FMConfigurationRefresh::arrived(const FMAPIResult& result) {
    if (result.isSuccess() && result.data.typeId() == QMetaType::QVariantMap)
        versionManage::sharedInstance()->didReceive(result.data.toMap());
    else if (!result.isSuccess() && !result.error.isTransportLevel())
        qCInfo(lcSession) << "the configuration could not be asked again; the known one is kept";
    // Emptied before the callbacks run, so one that calls request() again starts a new request.
    const auto waiting = std::exchange(m_waiting, {});
    for (const auto& done : waiting)
        if (done) done();
}
