/*
 * Tells the client which version is the latest and serves a download page for it. setLatest()
 * stores the version and publishes its page, and answer() then links to that page. While no
 * version is set, latest() falls back to the one built in.
 */
#include "api/TestVersionService.h"

#include <QJsonObject>

#ifndef QUIB_TESTSERVER_BUILD_VERSION
#define QUIB_TESTSERVER_BUILD_VERSION ""
#endif

namespace quibtest {

namespace {

// A single arg() call fills both %1 marks.
const char kDownloadPage[] = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>download</title></head>
<body><p>page: download %1</p><p>quib %1 for Linux.</p></body></html>
)HTML";

} // namespace

TestVersionService::TestVersionService(TestApiServer& server) : m_server(server) {
    m_server.setHandler("version/config/get/last", [this](const RecordedRequest& r) { return answer(r); });
    // Publishes the page for the built-in version, so the address in the answer has a file from
    // the start.
    setLatest(QString());
}

QString TestVersionService::buildVersion() { return QStringLiteral(QUIB_TESTSERVER_BUILD_VERSION); }

QString TestVersionService::latest() const { return m_latest.isEmpty() ? buildVersion() : m_latest; }

void TestVersionService::setLatest(const QString& version, bool forced) {
    // Must be set before latest() is used below.
    m_latest = version;
    m_forced = forced;
    m_server.setFile("h5/download/" + latest(), QString::fromUtf8(kDownloadPage).arg(latest().toHtmlEscaped()).toUtf8(),
                     "text/html; charset=utf-8");
}

CannedReply TestVersionService::answer(const RecordedRequest& r) const {
    // Other client types get a success without version data.
    if (r.param("clientType") != QLatin1String("3")) return CannedReply::ok();
    const QString version = latest();
    // Version "1.4.2" gives cid "desktop-1.4.2" and internalNo "142"; remove() works on a copy
    // because it edits in place.
    return CannedReply::ok(QJsonObject{
        {"cid", "desktop-" + version},
        {"clientType", "3"},
        {"versionNo", version},
        {"zhContent", QStringLiteral("quib %1\n- 启动更快\n- 文章页面更清晰").arg(version)},
        {"enContent", QStringLiteral("quib %1\n- Starts faster\n- Clearer article pages").arg(version)},
        {"address", m_server.fileUrl("h5/download/" + version)},
        {"internalNo", QString(version).remove('.')},
        {"createTime", double(m_server.nowMs())},
        {"isForceUpdate", m_forced},
        {"userId", ""},
    });
}

} // namespace quibtest
