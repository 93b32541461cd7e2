#pragma once

#include "api/TestApiServer.h"

#include <QString>

namespace quibtest {

// The latest release of the desktop client, as "version/config/get/last"
// answers a signed request for "clientType" 3: the record the service keeps
// ("cid", "clientType", "versionNo", "zhContent", "enContent", "address",
// "internalNo", "createTime", "isForceUpdate", "userId"). Its version is
// this build's own unless another is set: a higher one is an update the
// client offers, with release notes in Chinese and English and a download
// page served here ("h5/download/<version>"). Another client type has no
// record (an answer without data).
class TestVersionService {
public:
    explicit TestVersionService(TestApiServer& server);

    // The version the record names; empty: this build's.
    void setLatest(const QString& version, bool forced = false);
    QString latest() const;
    // The version this build carries.
    static QString buildVersion();

private:
    CannedReply answer(const RecordedRequest& r) const;

    TestApiServer& m_server;
    QString m_latest;
    bool m_forced = false;
};

} // namespace quibtest
