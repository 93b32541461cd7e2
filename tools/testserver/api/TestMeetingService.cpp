/*
 * Answers "user/openMeet" with the URL held at request time, through a handler that captures this
 * service.
 */
#include "api/TestMeetingService.h"

#include <QJsonObject>

namespace quibtest {

TestMeetingService::TestMeetingService(TestApiServer& api) {
    api.setHandler(QStringLiteral("user/openMeet"), [this](const RecordedRequest& r) {
        if (r.param(QStringLiteral("toUserId")).isEmpty()) return CannedReply::error(1010101, QStringLiteral("no user"));
        QJsonObject data;
        // Null means unset; a base set to "" is still sent, as an empty meetUrl.
        if (!m_meetUrl.isNull()) data.insert(QStringLiteral("meetUrl"), m_meetUrl);
        return CannedReply::ok(data);
    });
}

} // namespace quibtest
