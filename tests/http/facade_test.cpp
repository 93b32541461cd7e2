// The older facade against the test API server: envelope outcomes, what the
// receivers are told and shown, login-ending codes, uploads, downloads and
// the configuration call.
#include "HttpFixture.h"

#include "storage/JXMessageObject.h"
#include "storage/JXUserObject.h"
#include "foundation/FMFileManager.h"
#include "foundation/FMNotificationNames.h"
#include "foundation/FMNotificationCenter.h"
#include "foundation/JXConstant.h"
#include "storage/FMAccountProfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QTemporaryDir>

using namespace httptest;
using quibtest::CannedReply;

namespace {

// Expected alert texts are looked up by key at run time, so the comparisons hold in whatever
// language JXConstant returns. Some keys further down are whole Chinese sentences rather than
// identifiers.
QString tr(const QString& key) { return JXConstant::sharedInstance()->LocalizedWithStr(key); }

// One form POST of the action through the facade.
void post(const QString& action, Receiver& receiver, qint64 timeout = 0) {
    auto request = JXServer::sharedInstance()->addTask(action, QString(), &receiver);
    // An ASSERT in a helper returns from the helper only. The calling test goes on, and it is its
    // own wait on the receiver or the connection list that has to notice.
    ASSERT_TRUE(request);
    request->setPostValue("v", "k");
    // Set before go(), so the limit is in place when the request starts. Tests that don't care
    // about it pass nothing and leave it at 0.
    request->timeout = timeout;
    request->go();
}

// Threads of this process the network library runs its managers' requests on.
int networkThreads() {
    // Linux lists one directory per thread of the process under /proc/self/task, and the comm file
    // in it holds the thread's name followed by a newline, hence the trim. The kernel keeps at
    // most 15 characters of a name, so the text compared below is the cut form and must stay
    // exactly that long. A thread that ends between the listing and the open is simply not
    // counted.
    int count = 0;
    for (const QFileInfo& task : QDir(QStringLiteral("/proc/self/task")).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(task.filePath() + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "QNetworkAccessM") ++count;
    }
    return count;
}

} // namespace

// Adds nothing to HttpTest; it gives these tests a suite name of their own while they share that
// fixture's set-up.
class Facade : public HttpTest {};

// A manager's network thread still dispatching while the application object
// is destroyed crashes the exit: the process-wide managers and their threads
// go first, and a request made afterwards still gets through.
TEST_F(Facade, TheProcessWideManagersAndTheirThreadsGoBeforeTheApplication) {
    // The second round is the proof that a request made after the deletion still gets through, and
    // that the manager it used can be deleted in turn.
    for (int round = 0; round < 2; ++round) {
        server.queueReply("x/act", CannedReply::ok(QJsonObject{{"a", 1}}));
        Receiver receiver;
        post("x/act", receiver);
        ASSERT_TRUE(waitUntil([&] { return receiver.finished(); })) << round;
        EXPECT_EQ(receiver.calls, (QStringList{"start", "success"})) << round;
        // A QPointer turns null when its object is destroyed, so the check after the deletion
        // shows that the manager itself is gone and not just that some shared pointer was reset.
        QPointer<QNetworkAccessManager> manager = JXConnection::sharedHttpSessionManager();
        const int running = networkThreads();
        // The count is taken while the manager is still alive, as the baseline for the last check.
        // With a baseline of 0 the later "fewer than before" could never come true, so the test
        // stops here instead of waiting for it.
        ASSERT_GE(running, 1) << round;
        FMHTTPTransport::deleteApplicationManagers();
        EXPECT_TRUE(manager.isNull()) << round;
        // The thread's entry under /proc may outlast the manager by a moment, so the count is
        // polled for up to ten seconds rather than read once.
        EXPECT_TRUE(waitUntil([&] { return networkThreads() < running; }, 10000)) << round;
    }
}

TEST_F(Facade, EnvelopeOutcomes) {
    // One canned reply per row with everything it must lead to. receiverSees leaves out the
    // "start" call, which is checked apart, and shown is the full list of alerts, so {} means none
    // at all. The HTML rows mark the edge of the server-error text: a lower-case "<html>" page
    // gets it, while capitals or a bare "<html" get the text for an unreadable reply. In the HTTP
    // 500 row the status outweighs a body that says resultCode 1.
    struct Case {
        const char* name;
        CannedReply reply;
        QStringList receiverSees;
        QStringList shown;
        bool failedGetsDictionary;
    } cases[] = {
        {"code 1", CannedReply::ok(QJsonObject{{"a", 1}}), {"success"}, {}, false},
        {"code 1.0", CannedReply::raw(R"({"resultCode":1.0,"data":{"a":1}})"), {"success"}, {}, false},
        {"code \"1\"", CannedReply::raw(R"({"resultCode":"1","data":{"a":1}})"), {"success"}, {}, false},
        {"array body", CannedReply::raw("[1,2]"), {"failed"}, {"showAlert:" + tr("JXServer_ErrorReturn")}, false},
        {"html body", CannedReply::raw("<html><body>oops</body></html>", "text/html"), {"failed"},
         {"showAlert:" + tr("JXServer_ErrorSever")}, false},
        {"HTML in capitals", CannedReply::raw("<HTML>oops</HTML>", "text/html"), {"failed"},
         {"showAlert:" + tr("JXServer_ErrorReturn")}, false},
        {"short body", CannedReply::raw("<html", "text/html"), {"failed"}, {"showAlert:" + tr("JXServer_ErrorReturn")},
         false},
        {"error code with message", CannedReply::error(2, "bad input"), {"failed"}, {"showAlert:bad input"}, true},
        {"error code without message", CannedReply::error(2), {"failed"}, {"showAlert:" + tr("JXServer_Error")}, true},
        {"text code 2", CannedReply::raw(R"({"resultCode":"2","resultMsg":"m"})"), {"failed"}, {"showAlert:m"}, true},
        {"HTTP 500", CannedReply::raw(R"({"resultCode":1})", "application/json", 500), {"connectError"},
         {"showAlert:" + tr("JXServer_ErrorNetwork") + "Request failed: internal server error (500)"}, false},
        // Form requests take any content type.
        {"other content type", CannedReply::raw(R"({"resultCode":1,"data":{"a":1}})", "application/xml"), {"success"}, {}, false},
    };
    // Each pass clears the recorded UI events and uses a new receiver, so nothing from the
    // previous row can satisfy or spoil the checks of this one.
    for (const Case& c : cases) {
        ui.events.clear();
        server.queueReply("x/act", c.reply);
        Receiver receiver;
        post("x/act", receiver);
        ASSERT_TRUE(waitUntil([&] { return receiver.finished(); })) << c.name;
        EXPECT_EQ(receiver.calls.first(), "start") << c.name;
        EXPECT_EQ(receiver.outcome(), c.receiverSees) << c.name;
        EXPECT_EQ(ui.shown(), c.shown) << c.name;
        // The dictionary column counts only for rows that end in "failed": a reply with a readable
        // envelope is passed along to the failed callback, a body that is no envelope is not.
        if (c.receiverSees == QStringList{"failed"}) {
            EXPECT_EQ(receiver.failedDict.has_value(), c.failedGetsDictionary) << c.name;
        }
        if (c.receiverSees == QStringList{"success"}) {
            ASSERT_TRUE(receiver.dict.has_value()) << c.name;
            EXPECT_EQ(receiver.dict->value("a").toInt(), 1) << c.name;
        }
        // By the time the receiver has its outcome, the request must have left the facade's list,
        // whichever way it ended.
        EXPECT_TRUE(JXServer::sharedInstance()->arrayConnections.empty()) << c.name;
    }
}

TEST_F(Facade, SlowReplyTimesOut) {
    // The reply is held back: the time-out ends the wait, however late it fires.
    server.setReply("x/slow", CannedReply::ok());
    server.holdReplies("x/slow", true);
    Receiver receiver;
    post("x/slow", receiver, /*timeout*/ 1);
    // The ten-second limit is only a ceiling for the wait. The request gives up by its own
    // time-out of 1, long before that, unless the machine is very slow.
    ASSERT_TRUE(waitUntil([&] { return receiver.finished(); }, 10000));
    EXPECT_EQ(receiver.outcome(), QStringList{"connectError"});
    EXPECT_EQ(receiver.error.code, FMErrorCode::kTimedOut);
    EXPECT_EQ(ui.shown(), QStringList{"showAlert:" + tr("JXServer_ErrorNetwork") + "The request timed out."});
    // The default time-out of form requests.
    auto request = JXServer::sharedInstance()->addTask("x/slow", QString(), nullptr);
    // go() is never called on this request; only the value worked out for an unset time-out is
    // read.
    EXPECT_EQ(request->effectiveTimeout(), 15);
}

TEST_F(Facade, ReceiverAnswersDecideTheAlerts) {
    // setReply gives a standing answer that serves every later request of the action, which the
    // first two blocks here both rely on. queueReply, used in other tests, lines up answers for
    // single requests.
    server.setReply("x/fail", CannedReply::error(7, "seven"));
    {
        Receiver quiet;
        // An answer of 0 from the callback holds back the alert. EnvelopeOutcomes shows the other
        // side, where the same kind of error reply is shown.
        quiet.failedAnswer = 0; // dealt with it
        post("x/fail", quiet);
        ASSERT_TRUE(waitUntil([&] { return quiet.finished(); }));
        EXPECT_EQ(quiet.outcome(), QStringList{"failed"});
        EXPECT_TRUE(ui.shown().isEmpty());
    }
    {
        Receiver partial; // implements only the success callback
        // The two flags stand for callbacks the receiver lacks, and the facade treats them
        // differently: without a failed callback the server's message is still shown, without a
        // connectError callback nothing is.
        partial.implementsFailed = false;
        partial.implementsConnectError = false;
        post("x/fail", partial);
        // This receiver has no failed callback that could mark it finished, so the wait watches
        // for the alert instead.
        ASSERT_TRUE(waitUntil([&] { return !ui.shown().isEmpty(); }));
        EXPECT_EQ(ui.shown(), QStringList{"showAlert:seven"});
        ui.events.clear();
        server.setReply("x/down", CannedReply::raw("", "text/plain", 503));
        post("x/down", partial);
        // Here neither the receiver nor the user is told anything, so the emptied connection list
        // is the one sign that the request has ended.
        ASSERT_TRUE(waitUntil([] { return JXServer::sharedInstance()->arrayConnections.empty(); }));
        EXPECT_TRUE(ui.shown().isEmpty()); // no alert for a transport failure
    }
    {
        Receiver quietNetwork;
        quietNetwork.connectErrorAnswer = 0;
        server.setReply("x/down", CannedReply::raw("", "text/plain", 503));
        ui.events.clear();
        post("x/down", quietNetwork);
        ASSERT_TRUE(waitUntil([&] { return quietNetwork.finished(); }));
        EXPECT_EQ(quietNetwork.outcome(), QStringList{"connectError"});
        EXPECT_TRUE(ui.shown().isEmpty());
    }
    {
        // "user/outtime" tells the receiver and never alerts.
        ui.events.clear();
        // The same code and message as "x/fail", which did alert "seven" above, so the silence can
        // only come from the action's name.
        server.setReply("user/outtime", CannedReply::error(7, "seven"));
        Receiver receiver;
        post("user/outtime", receiver);
        ASSERT_TRUE(waitUntil([&] { return receiver.finished(); }));
        EXPECT_EQ(receiver.outcome(), QStringList{"failed"});
        EXPECT_TRUE(ui.shown().isEmpty());
    }
}

TEST_F(Facade, LoginEndingCodes) {
    // Login endings are recorded as "alert:" and followed by "relaunch", unlike the "showAlert:"
    // of ordinary failures, so the tests can tell the two apart.
    const QString expired = "alert:" + tr("你的帐号已过期，请重新登录");
    const QString elsewhere = "alert:" + tr("你的奎布帐号在其他设备上登录，如果这不是你的操作，请及时修改密码。");
    // In the rows that end the login the receiver gets no outcome at all; the alert and the
    // relaunch take its place. The codes are single values and not a range: 1030103 lies between
    // two of them and is an ordinary failure. "user/logout" and "user/outtime" are exempt, so
    // 1030101 on a logout is reported like any other error instead of relaunching.
    struct Case {
        const char* action;
        int code;
        QStringList receiverSees;
        QStringList shown;
    } cases[] = {
        {"x/act", 1030101, {}, {expired, "relaunch"}},
        {"x/act", 1030102, {}, {expired, "relaunch"}},
        {"x/act", 1030112, {}, {expired, "relaunch"}},
        {"x/act", 1030113, {}, {expired, "relaunch"}},
        {"x/act", 104332, {}, {expired, "relaunch"}},
        {"x/act", 1030105, {}, {elsewhere, "relaunch"}},
        {"x/act", 1030103, {"failed"}, {"showAlert:msg"}},
        {"user/logout", 1030101, {"failed"}, {"showAlert:msg"}},
        {"user/outtime", 1030105, {"failed"}, {}},
    };
    for (const Case& c : cases) {
        ui.events.clear();
        server.queueReply(c.action, CannedReply::error(c.code, "msg"));
        Receiver receiver;
        post(c.action, receiver);
        // The wait is on the connection list because a receiver whose login has ended hears
        // nothing after "start" and could not end the wait.
        ASSERT_TRUE(waitUntil([] { return JXServer::sharedInstance()->arrayConnections.empty(); }))
            << c.action << c.code;
        EXPECT_EQ(receiver.outcome(), c.receiverSees) << c.action << " " << c.code;
        EXPECT_EQ(ui.shown(), c.shown) << c.action << " " << c.code;
    }
}

// A catalogue call ends in exactly one outcome, the reply's "data" or the
// error; its failure is shown unless the call is quiet, and a login-ending
// code ends the login either way.
TEST_F(Facade, CatalogueCallsEndInOneOutcome) {
    const QString expired = "alert:" + tr("你的帐号已过期，请重新登录");
    // reportsFailure set to false makes a call quiet: its error still arrives in the outcome but
    // nothing is shown. The last row is the exception, since a login-ending code alerts and
    // relaunches even then.
    struct Case {
        const char* name;
        CannedReply reply;
        bool reportsFailure;
        FMError::Kind kind;
        QVariant data;       // a success's
        qint64 serverCode;   // an error reply's
        QStringList shown;
    } cases[] = {
        {"success", CannedReply::ok(QJsonObject{{"a", 1}}), true, FMError::Kind::None, QVariantMap{{"a", 1}}, 0, {}},
        {"data that is a text", CannedReply::raw(R"({"resultCode":1,"data":"key-1"})"), true, FMError::Kind::None,
         "key-1", 0, {}},
        {"error reply", CannedReply::error(2, "bad input"), true, FMError::Kind::Server, {}, 2, {"showAlert:bad input"}},
        {"quiet error reply", CannedReply::error(2, "bad input"), false, FMError::Kind::Server, {}, 2, {}},
        {"no envelope", CannedReply::raw("[1,2]"), true, FMError::Kind::Parse, {}, 0,
         {"showAlert:" + tr("JXServer_ErrorReturn")}},
        {"no reply", CannedReply::raw("", "text/plain", 503), true, FMError::Kind::HTTPStatus, {}, 0,
         {"showAlert:" + tr("JXServer_ErrorNetwork") + "Request failed: service unavailable (503)"}},
        {"quiet, no reply", CannedReply::raw("", "text/plain", 503), false, FMError::Kind::HTTPStatus, {}, 0, {}},
        {"quiet, login ended", CannedReply::error(1030101, "msg"), false, FMError::Kind::Server, {}, 1030101,
         {expired, "relaunch"}},
    };
    for (const Case& c : cases) {
        ui.events.clear();
        server.queueReply("getQRCodeKey", c.reply);
        CallOutcome outcome;
        JXServer::sharedInstance()->getQRCodeKeyToView(outcome.call(c.reportsFailure));
        ASSERT_TRUE(waitUntil([&] { return outcome.finished(); })) << c.name;
        // Everything is left to settle before the results are counted, so a second outcome
        // arriving late would be caught by the size check.
        ASSERT_TRUE(waitSettled()) << c.name;
        ASSERT_EQ(outcome.results.size(), 1) << c.name;
        const FMAPIResult& r = outcome.results.first();
        EXPECT_EQ(r.error.kind, c.kind) << c.name;
        EXPECT_EQ(ui.shown(), c.shown) << c.name;
        EXPECT_TRUE(JXServer::sharedInstance()->arrayConnections.empty()) << c.name;
        // Comparing through toInt() leaves aside which number type the JSON became. For the row
        // whose data is a text both maps are empty and 0 meets 0, so the next line compares that
        // text directly.
        if (c.kind == FMError::Kind::None) EXPECT_EQ(r.data.toMap().value("a").toInt(), c.data.toMap().value("a").toInt()) << c.name;
        if (c.data.typeId() == QMetaType::QString) EXPECT_EQ(r.data, c.data) << c.name;
        // Checked for each row: successes, unreadable replies and transport failures must leave
        // the server code at 0, so a nonzero value means the server itself sent an error.
        EXPECT_EQ(r.error.serverCode, c.serverCode) << c.name;
    }
}

TEST_F(Facade, SuccessHandsDataAsDictionaryOrArray) {
    // The two replies are handed out in the order they were queued: the array answers the first
    // request, the envelope without data the second.
    server.queueReply("x/a", CannedReply::ok(QJsonArray{1, 2}));
    server.queueReply("x/a", CannedReply::ok());
    Receiver arrayReceiver;
    post("x/a", arrayReceiver);
    ASSERT_TRUE(waitUntil([&] { return arrayReceiver.finished(); }));
    EXPECT_FALSE(arrayReceiver.dict.has_value());
    ASSERT_TRUE(arrayReceiver.array.has_value());
    EXPECT_EQ(arrayReceiver.array->size(), 2);

    Receiver noData;
    post("x/a", noData);
    ASSERT_TRUE(waitUntil([&] { return noData.finished(); }));
    // With no data in the envelope the receiver still finishes, but neither the dictionary nor the
    // array is filled. Receivers must be ready for both to be missing.
    EXPECT_FALSE(noData.dict.has_value());
    EXPECT_FALSE(noData.array.has_value());
}

TEST_F(Facade, ReleasedOrStoppedReceiversAreNotTold) {
    // The delay keeps all three requests open while one receiver is destroyed and another is
    // stopped; with an immediate answer there would be nothing left to interrupt.
    server.setReply("x/a", CannedReply::ok().after(200));
    auto gone = std::make_unique<Receiver>();
    post("x/a", *gone);
    gone.reset();
    Receiver stopped;
    post("x/a", stopped);
    Receiver other;
    post("x/a", other);
    JXServer::sharedInstance()->stopConnection(&stopped);
    // Three requests were made and one is off the list at once. Stopping removes a request
    // immediately, while destroying a receiver leaves its request running until the reply comes.
    EXPECT_EQ(JXServer::sharedInstance()->arrayConnections.size(), 2u);
    ASSERT_TRUE(waitUntil([&] { return other.finished(); }));
    ASSERT_TRUE(waitUntil([] { return JXServer::sharedInstance()->arrayConnections.empty(); }));
    // Every request ended, the released receiver's and the stopped one's too.
    ASSERT_TRUE(waitSettled());
    EXPECT_EQ(stopped.outcome(), QStringList{});
    EXPECT_EQ(other.outcome(), QStringList{"success"});
}

// A request stopped in the turn it was made never reaches the server (the
// network layer would otherwise still start it after reporting it cancelled).
TEST_F(Facade, ARequestStoppedAsSoonAsItIsMadeNeverReachesTheServer) {
    server.setReply("x/stopped", CannedReply::ok());
    server.setReply("x/kept", CannedReply::ok());
    Receiver stopped;
    post("x/stopped", stopped);
    // No event loop runs between the post and this call, so the request is stopped before the
    // network layer has had a turn to send it.
    JXServer::sharedInstance()->stopConnection(&stopped);
    Receiver kept;
    post("x/kept", kept);
    // The second request serves as a marker: once it has been answered and all is settled, a first
    // request that had slipped out would show in the server's list.
    ASSERT_TRUE(waitUntil([&] { return kept.finished(); }));
    ASSERT_TRUE(waitSettled()) << "the stopped request ended too";
    QStringList reached;
    for (const auto& r : server.requests()) reached << r.action;
    EXPECT_EQ(reached, QStringList{"x/kept"});
    EXPECT_EQ(stopped.outcome(), QStringList{});
}

TEST_F(Facade, ActionsAndAddresses) {
    auto s = JXServer::sharedInstance();
    Receiver receiver;
    // An empty action yields no request, and the receiver is not even told "start", so callers
    // have to check the pointer.
    EXPECT_EQ(s->addTask("", QString(), &receiver), nullptr);
    EXPECT_TRUE(receiver.calls.isEmpty());

    // A relative action is appended to the API base address and the second argument follows as it
    // stands, its question mark included.
    EXPECT_EQ(s->addTask("room/get", "?a=1", nullptr)->url, server.apiBaseUrl() + "room/get?a=1");
    EXPECT_EQ(s->addTask("config", QString(), nullptr)->effectiveTimeout(), 15);
    // These actions go to the upload base address instead of the API one, the MD5 check among them
    // although it sends no file.
    for (const char* upload : {"upload/uploadServlet", "upload/UploadAvatarServlet", "file/v1/check/md5"})
        EXPECT_EQ(s->addTask(upload, QString(), nullptr)->url, server.uploadBaseUrl() + upload);
    // Absolute addresses are used as they are, secure ones too.
    EXPECT_EQ(s->addTask("https://cdn.example/a/b.json", QString(), nullptr)->url, "https://cdn.example/a/b.json");
    EXPECT_EQ(s->addTask("http://cdn.example/a/b.json", QString(), nullptr)->url, "http://cdn.example/a/b.json");
    // The requests above were made only to read their fields. The list belongs to the shared
    // server object, so it is emptied by hand.
    s->arrayConnections.clear();

    // Media tests on the action.
    JXConnection c;
    // The tests differ in how they treat capitals: ".MP4" counts as video, but ".JPG" is no image
    // and ".AMR" no audio.
    struct Case { const char* action; bool image, video, audio; } cases[] = {
        {"x/a.jpg", true, false, false}, {"x/a.JPG", false, false, false}, {"x/a.MP4", false, true, false},
        {"x/a.amr", false, false, true}, {"x/a.AMR", false, false, false}, {"x/a.gif", true, false, false},
        {"x/a.avi", false, true, false}, {"x/a.mp3", false, false, true},
    };
    for (const Case& t : cases) {
        c.action = t.action;
        EXPECT_EQ(c.isImage(), t.image) << t.action;
        EXPECT_EQ(c.isVideo(), t.video) << t.action;
        EXPECT_EQ(c.isAudio(), t.audio) << t.action;
    }
}

TEST_F(Facade, ConfigurationCallFillsTheConfiguration) {
    signIn();
    server.configData().insert("apiUrl", server.apiBaseUrl() + "v2/");
    server.configData().insert("XMPPHost", "im.test");
    CallOutcome outcome;
    JXServer::sharedInstance()->getSetting(outcome.call());
    ASSERT_TRUE(waitUntil([&] { return outcome.finished(); }));
    ASSERT_TRUE(outcome.results.first().isSuccess());
    // The call only delivers the data. The test passes it on to versionManage itself, and the
    // getters below read what that stored.
    versionManage::sharedInstance()->didReceive(outcome.results.first().data.toMap());
    EXPECT_EQ(versionManage::sharedInstance()->apiUrl(), server.apiBaseUrl() + "v2/");
    EXPECT_EQ(versionManage::sharedInstance()->XMPPHost(), "im.test");

    const auto r = server.lastRequest("config");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->method, "GET");
    EXPECT_TRUE(r->query.isEmpty()); // no language, salt or secret
    // Language, client version and token travel as headers, which is why the query can be empty.
    EXPECT_EQ(r->header("language"), JXConstant::sharedInstance()->sysLanguage());
    EXPECT_EQ(r->header("clientVersion"), "2.3.4");
    EXPECT_EQ(r->header("access_token"), kToken);
}

TEST_F(Facade, UploadAfterMd5Check) {
    signIn();
    // The upload is expected further down to carry this id as its userId parameter.
    FMAccountProfile::current()->setValue("userId", QString(kUserId));
    QTemporaryDir dir;
    const QString path = dir.filePath("photo.jpg");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const QByteArray bytes(3000, 'p');
    f.write(bytes);
    // Closed before the upload starts, so that all 3000 bytes are on disk when the file is read.
    f.close();

    // An empty object means the server does not know the file, so the upload must follow. A known
    // file is answered with a resultObject, as in the second part.
    server.setReply("file/v1/check/md5", CannedReply::ok(QJsonObject{}));
    server.setReply("upload/uploadServlet", CannedReply::ok(QJsonObject{{"url", "http://files/photo.jpg"}}));
    Receiver receiver;
    // One call makes two requests, the check and then the upload, yet the receiver gets a single
    // outcome, the upload's.
    JXServer::sharedInstance()->uploadFile(path, "photo.jpg", &receiver);
    ASSERT_TRUE(waitUntil([&] { return receiver.finished(); }));
    EXPECT_EQ(receiver.outcome(), QStringList{"success"});
    EXPECT_EQ(receiver.dict->value("url").toString(), "http://files/photo.jpg");

    const auto check = server.lastRequest("file/v1/check/md5");
    ASSERT_TRUE(check);
    EXPECT_EQ(check->base, "upload");
    // The check sends the MD5 of the file's whole content as lower-case hex, not a hash of its
    // name or path.
    EXPECT_EQ(check->param("md5Code"), QString(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()));
    const auto upload = server.lastRequest("upload/uploadServlet");
    ASSERT_TRUE(upload);
    EXPECT_EQ(upload->verdict, quibtest::SignatureVerdict::Valid);
    EXPECT_EQ(upload->param("userId"), kUserId);
    ASSERT_EQ(upload->files.size(), 1);
    EXPECT_EQ(upload->files[0].name, "files");
    EXPECT_EQ(upload->files[0].fileName, "photo.jpg");
    EXPECT_EQ(upload->files[0].contentType, "image/jpeg");
    EXPECT_EQ(upload->files[0].content, bytes);
    EXPECT_TRUE(JXServer::sharedInstance()->arrayConnections.empty());

    // The server knows the file already: no upload.
    server.clearRequests();
    // A queued reply is used ahead of the standing one set earlier, and for one request only. The
    // known file's address then reaches the receiver as the final result.
    server.queueReply("file/v1/check/md5", CannedReply::ok(QJsonObject{{"resultObject", "http://files/known.jpg"}}));
    Receiver known;
    JXServer::sharedInstance()->uploadFile(path, "photo.jpg", &known);
    ASSERT_TRUE(waitUntil([&] { return known.finished(); }));
    EXPECT_EQ(known.dict->value("resultObject").toString(), "http://files/known.jpg");
    EXPECT_TRUE(server.requestsFor("upload/uploadServlet").isEmpty());
    EXPECT_TRUE(JXServer::sharedInstance()->arrayConnections.empty());

    // A failed check uploads anyway.
    ui.events.clear();
    server.queueReply("file/v1/check/md5", CannedReply::raw("", "text/plain", 500));
    Receiver afterFailure;
    JXServer::sharedInstance()->uploadFile(path, "photo.jpg", &afterFailure);
    ASSERT_TRUE(waitUntil([&] { return afterFailure.finished(); }));
    EXPECT_EQ(afterFailure.outcome(), QStringList{"success"});
    // Requests were cleared before the known file was tried and that one sent no upload, so the
    // single upload counted here belongs to the failed check.
    EXPECT_EQ(server.requestsFor("upload/uploadServlet").size(), 1);

    // No file, nothing happens.
    Receiver none;
    JXServer::sharedInstance()->uploadFile(dir.filePath("missing.jpg"), "missing.jpg", &none);
    EXPECT_TRUE(none.calls.isEmpty());
}

TEST_F(Facade, UploadTimeoutsAndContentTypes) {
    // The limit grows by one for each full 20480 bytes, rounded down: 1249280 / 20480 is exactly
    // 61, and one byte less still gives 60.
    EXPECT_EQ(JXConnection::uploadTimeoutForBytes(1249279), 60);
    EXPECT_EQ(JXConnection::uploadTimeoutForBytes(1249280), 61);
    EXPECT_EQ(JXConnection::uploadTimeoutForBytes(100 * 20480), 100);
    JXConnection c;
    c.setData(QByteArray(1249280, 'x'), "big.mp4");
    EXPECT_EQ(c.effectiveTimeout(), 61);
    c.timeout = 5;
    // A time-out set on the request replaces the one worked out from its size, here 5 instead of
    // 61.
    EXPECT_EQ(c.effectiveTimeout(), 5);

    // MIME types: the first match wins, derived once from the first part.
    EXPECT_EQ(JXConnection::getUploadDataMimeType("my_image.png"), "image/jpeg");
    EXPECT_EQ(JXConnection::getUploadDataMimeType("v.amr"), "audio/amr");
    // A name that matches nothing gives an empty type rather than a general fallback.
    EXPECT_EQ(JXConnection::getUploadDataMimeType("notes.txt"), "");

    signIn();
    // The envelope itself is fine and only the content type is wrong. Form requests accept any
    // type, but an upload answered this way ends as a connection error that cannot be decoded.
    server.setReply("upload/uploadServlet", CannedReply::raw(R"({"resultCode":1})", "text/xml"));
    Receiver wrongType;
    auto upload = JXServer::sharedInstance()->addTask("upload/uploadServlet", QString(), &wrongType);
    upload->setData("a", "a.jpg");
    upload->setData("b", "b.png");
    upload->go();
    ASSERT_TRUE(waitUntil([&] { return wrongType.finished(); }));
    EXPECT_EQ(wrongType.outcome(), QStringList{"connectError"});
    EXPECT_EQ(wrongType.error.code, FMErrorCode::kCannotDecode);
    const auto sent = server.lastRequest("upload/uploadServlet");
    ASSERT_EQ(sent->files.size(), 2);
    EXPECT_EQ(sent->files[0].contentType, "image/jpeg");
    // The second part is a PNG by name but goes out with the type found for "a.jpg", because the
    // type is settled once for the whole request.
    EXPECT_EQ(sent->files[1].contentType, "image/jpeg");

    server.setReply("upload/uploadServlet", CannedReply::ok());
    server.holdReplies("upload/uploadServlet", true);
    Receiver slow;
    auto slowUpload = JXServer::sharedInstance()->addTask("upload/uploadServlet", QString(), &slow);
    slowUpload->setData(QByteArray(1000, 'z'), "z.jpg");
    slowUpload->timeout = 1;
    slowUpload->go();
    ASSERT_TRUE(waitUntil([&] { return slow.finished(); }, 10000));
    EXPECT_EQ(slow.error.code, FMErrorCode::kTimedOut);
}

// A downloaded voice file lands where its message record will point: the
// file manager's cache folder, which the sign-in makes when it is missing.
TEST_F(Facade, DownloadedVoiceLandsWhereItsMessagePoints) {
    signIn();
    const QString cache = FMFileManager::sharedManager()->fileCachePath();
    // Removing the folder first makes sure that it is the sign-in that creates it, not something
    // left from the fixture's set-up.
    ASSERT_TRUE(QDir(cache).removeRecursively());
    JXServer::sharedInstance()->doLoginOK(QVariantMap{{"userId", 10000123}}, nullptr);
    EXPECT_TRUE(QFileInfo(cache).isDir());

    const QByteArray amr = "#!AMR\n" + QByteArray(100, '\x02');
    server.setFile("media/v/note.amr", amr, "audio/amr");
    Receiver voice;
    const QString url = server.fileUrl("media/v/note.amr");
    // There is no go() here: for a media address, addTask starts the download by itself.
    auto request = JXServer::sharedInstance()->addTask(url, QString(), &voice);
    ASSERT_TRUE(waitUntil([&] { return voice.finished(); }));
    ASSERT_EQ(voice.outcome(), QStringList{"success"});

    JXMessageObject message;
    message.messageId = "voice-1";
    message.type = 3;
    message.setFromUserId("10000200");
    message.setToUserId(kUserId);
    message.content = url;
    message.doSaveOK();
    // The request chose its path when downloading and the message works out its own from the
    // address in content. The two must agree, or a saved message would point at a file that isn't
    // there.
    EXPECT_EQ(message.fileName(), request->downloadFile);
    EXPECT_EQ(QFileInfo(message.fileName()).absolutePath(), QFileInfo(cache).absoluteFilePath());
    QFile saved(message.fileName());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), amr);
}

// A media download lands in the cache only under a name that is one plain
// component: a name hiding a separator or reversing its reading is no name.
TEST_F(Facade, ADownloadWhoseNameHidesASeparatorOrAReversalIsNotSaved) {
    const QByteArray amr = "#!AMR\n" + QByteArray(50, '\x03');
    // The first name holds U+2215, which looks like a slash. The second holds U+202E, which turns
    // the reading direction, so "note", the mark and "gpj.amr" are displayed as "noterma.jpg". The
    // third holds a plain tab.
    for (const QString& name : {QStringLiteral("a\u2215b.amr"), QStringLiteral("note\u202Egpj.amr"),
                                QStringLiteral("tab\tname.amr")}) {
        SCOPED_TRACE(name.toStdString());
        const QString path = QStringLiteral("media/odd/") + name;
        // The file is really served under each name, so a missing result comes from the name and
        // not from a 404.
        server.setFile(path, amr, "audio/amr");
        Receiver voice;
        auto request = JXServer::sharedInstance()->addTask(server.fileUrl(path), QString(), &voice);
        // An address with a raw control character is no web address: refused
        // before it is fetched. The others are fetched and not saved.
        if (name.contains(QLatin1Char('\t'))) {
            EXPECT_EQ(request, nullptr);
        } else {
            ASSERT_TRUE(request);
            // Waiting for the server to see the request comes first; an empty connection list
            // alone would not show that the address was ever fetched.
            ASSERT_TRUE(waitUntil([&] { return server.lastRequest(path).has_value(); }));
            ASSERT_TRUE(waitUntil([&] { return JXServer::sharedInstance()->arrayConnections.empty(); }));
            EXPECT_FALSE(voice.outcome().contains("success"));
            EXPECT_TRUE(request->downloadFile.isEmpty());
        }
        EXPECT_FALSE(QFileInfo::exists(QDir(JXServer::fileCachePath()).filePath(name)));
    }
}

TEST_F(Facade, MediaDownloads) {
    const QByteArray amr = "#!AMR\n" + QByteArray(200, '\x01');
    server.setFile("media/voice.amr", amr, "audio/amr");
    int finishedNotes = 0;
    // The observer writes to finishedNotes by reference. The counter is declared before the
    // subscription and so outlives it, as locals are destroyed in reverse order.
    FMSubscription note = FMNotificationCenter::defaultCenter().addObserver(
        FMNotificationNames::audiaoDownloadFinished, [&](const FMNotificationInfo&) { ++finishedNotes; });

    Receiver voice;
    auto request = JXServer::sharedInstance()->addTask(server.fileUrl("media/voice.amr"), QString(), &voice);
    ASSERT_TRUE(waitUntil([&] { return voice.finished(); }));
    EXPECT_EQ(voice.outcome(), QStringList{"success"});
    EXPECT_EQ(request->downloadFile, QDir(JXServer::fileCachePath()).filePath("voice.amr"));
    QFile saved(request->downloadFile);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), amr);
    EXPECT_EQ(finishedNotes, 1);
    EXPECT_TRUE(server.lastRequest("media/voice.amr")->headers.value("access_token").isEmpty());

    // The eight-byte PNG signature and zero padding, not a complete picture: what is tested is
    // that the receiver gets the same bytes back.
    const QByteArray png = QByteArray("\x89PNG\r\n\x1A\n", 8) + QByteArray(64, '\0');
    server.setFile("avatar/t/123/10000123.png", png, "image/png");
    Receiver imageView;
    JXServer::sharedInstance()->addTask(server.fileUrl("avatar/t/123/10000123.png"), QString(), &imageView);
    ASSERT_TRUE(waitUntil([&] { return imageView.finished(); }));
    EXPECT_EQ(imageView.outcome(), QStringList{"image"});
    EXPECT_EQ(imageView.image, png);
    // The cached avatar's path is rebuilt from its address: "avatar/t/123/10000123.png" keeps the
    // "t" folder, drops "123" and gains "@2x" before the extension.
    EXPECT_TRUE(imageView.imagePath.endsWith("/tmp/t/10000123@2x.png")) << imageView.imagePath.toStdString();

    // A download that never arrives times out.
    JXConnection::setDownloadTimeout(1);
    // The file comes only long after the time-out, however late that fires.
    server.setFile("media/slow.mp4", "x", "video/mp4", QString(), quibtest::kHangMs);
    Receiver slow;
    // The time-out set above is static, not a field of one request, so it has to be in place
    // before this call, which starts the download at once.
    JXServer::sharedInstance()->addTask(server.fileUrl("media/slow.mp4"), QString(), &slow);
    ASSERT_TRUE(waitUntil([&] { return slow.finished(); }, 10000));
    EXPECT_EQ(slow.outcome(), QStringList{"connectError"});
    EXPECT_EQ(slow.error.code, FMErrorCode::kTimedOut);
    EXPECT_TRUE(JXServer::sharedInstance()->arrayConnections.empty());
}
