#pragma once

#include "api/TestApiServer.h"

#include <QString>

namespace quibtest {

// The meeting side of the API server: "user/openMeet" (toUserId, area)
// answers the cluster's meeting base as "meetUrl" when one is set, else a
// reply without it (the client then keeps its configured base).
class TestMeetingService {
public:
    explicit TestMeetingService(TestApiServer& api);

    void setMeetUrl(const QString& url) { m_meetUrl = url; }
    void clearMeetUrl() { m_meetUrl = QString(); }

private:
    QString m_meetUrl;
};

} // namespace quibtest
