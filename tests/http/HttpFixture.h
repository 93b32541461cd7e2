#pragma once

#include "support/ReportsShown.h"
#include "api/TestApiServer.h"
#include "foundation/FMUserDefault.h"
#include "foundation/FMUserInterface.h"
#include "foundation/versionManage.h"
#include "http/FMHTTPSessionManager.h"
#include "http/FMHTTPTransport.h"
#include "http/FMRequestSigning.h"
#include "http/JXConnection.h"
#include "http/JXServer.h"
#include "http/JXSessionSecrets.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QMessageAuthenticationCode>
#include <QSettings>
#include <QStringList>
#include <QThread>

#include "support/Wait.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace httptest {

using quibtest::waitSettled;
using quibtest::waitUntil;

// The expected secret, computed with Qt's own digests.
inline QString hmacBase64(const QString& text, const QByteArray& key) {
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(text.toUtf8(), key, QCryptographicHash::Md5).toBase64());
}
inline QByteArray md5(const QString& text) { return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5); }

// What the screens were asked to show, in order.
struct UiLog : FMUserInterface {
    QStringList events; // "showAlert:<t>", "alert:<t>", "relaunch", "hudError:<t>", "loading", "hide"

    void showAlert(const QString& t) override { events << "showAlert:" + t; }
    // The user dismisses every alert at once.
    void alert(const QString& t, std::function<void()> dismissed) override {
        events << "alert:" + t;
        if (dismissed) dismissed();
    }
    void relaunch() override { events << "relaunch"; }
    void hudShowError(const QString& t) override { events << "hudError:" + t; }
    void hudShowLoading() override { events << "loading"; }
    void hudHideLoading() override { events << "hide"; }
    QStringList without(const QStringList& drop) const {
        QStringList out;
        for (const QString& e : events)
            if (!drop.contains(e)) out << e;
        return out;
    }
    // Alerts, relaunches and overlay texts; not the loading overlay.
    QStringList shown() const { return without({"loading", "hide"}); }
};

// A receiver of the older facade that records what it is told.
struct Receiver : JXServerResult {
    bool implementsFailed = true;
    int failedAnswer = 1;
    bool implementsConnectError = true;
    int connectErrorAnswer = 1;

    QStringList calls;
    std::optional<QVariantMap> dict;
    std::optional<QVariantList> array;
    std::optional<QVariantMap> failedDict;
    FMError error;
    QByteArray image;
    QString imagePath;
    std::function<void(const Request&, const std::optional<QVariantMap>&)> onSuccess;

    void didServerResultSucces(const Request& r, const std::optional<QVariantMap>& d,
                               const std::optional<QVariantList>& a) override {
        calls << "success";
        dict = d;
        array = a;
        if (onSuccess) onSuccess(r, d);
    }
    std::optional<int> didServerResultFailed(const Request&, const std::optional<QVariantMap>& d) override {
        if (!implementsFailed) return std::nullopt;
        calls << "failed";
        failedDict = d;
        return failedAnswer;
    }
    std::optional<int> didServerConnectError(const Request&, const FMError& e) override {
        if (!implementsConnectError) return std::nullopt;
        calls << "connectError";
        error = e;
        return connectErrorAnswer;
    }
    void didServerConnectStart(const Request&) override { calls << "start"; }
    void setImage(const QByteArray& data, const QString& path) override {
        calls << "image";
        image = data;
        imagePath = path;
    }
    // Everything but "start".
    QStringList outcome() const {
        QStringList out = calls;
        out.removeAll("start");
        return out;
    }
    bool finished() const { return !outcome().isEmpty(); }
};

// What a catalogue call of the older facade was told: each outcome its
// completion got (exactly one is expected).
struct CallOutcome {
    QList<FMAPIResult> results;
    JXServer::Call call(bool reportsFailure = true) {
        JXServer::Call c([this](const FMAPIResult& r) { results << r; });
        c.reportsFailure = reportsFailure;
        return c;
    }
    bool finished() const { return !results.isEmpty(); }
};

// A fresh facade, a running test API server that the configuration points
// at, session secrets in memory, and a recording user interface.
class HttpTest : public ::testing::Test {
protected:
    quibtest::TestApiServer server;
    UiLog ui;
    FMScopedWiring<FMUserInterface> uiWiring{&ui};
    quibtest::ReportsShown uiWiringReports;

    void SetUp() override {
        ASSERT_TRUE(server.start());
        server.setApiKey(FMRequestSigning::clientApiKey());
        QCoreApplication::setApplicationVersion("2.3.4");
        versionManage::sharedInstance()->didReceive(
            QVariantMap{{"apiUrl", server.apiBaseUrl()}, {"uploadUrl", server.uploadBaseUrl()}, {"uploadType", "local"}});
        JXSessionSecrets::setUseKeychain(false);
        QSettings().clear();
        FMRequestSigning::setLocalTimeSource({});
        JXServer::sharedInstance()->destroyInstance();
    }
    void TearDown() override {
        // A request still out when the process ends leaves the network
        // thread's part of it behind: the test server answers what is left.
        waitUntil([] { return FMHTTPTransport::requestsInFlight() == 0; }, 3000);
        JXServer::sharedInstance()->destroyInstance();
        FMHTTPSessionManager::setDefaultTimeout(0);
        JXConnection::setDownloadTimeout(0);
        FMRequestSigning::setLocalTimeSource({});
        JXSessionSecrets::setUseKeychain(false);
    }

    // A signed-in session both sides know.
    static constexpr char kToken[] = "tok-8f2a";
    static constexpr char kUserId[] = "10000123";
    QByteArray httpKeyBytes() const { return QByteArray("0123456789abcdef"); }
    void signIn() {
        auto s = JXServer::sharedInstance();
        s->setAccessToken(kToken);
        s->signingContext().setUserId(kUserId);
        s->httpKey = QString::fromLatin1(httpKeyBytes().toBase64());
        JXSessionSecrets::setValue(JXSessionSecrets::kToken, kToken);
        FMUserDefault::setObject(QString(kUserId), "myUserId");
        server.addSession(kToken, kUserId, httpKeyBytes());
    }
};

} // namespace httptest
