// Two IM sessions exchanging 100, 1,000 and 10,000 chat messages each way
// through the test IM server on 127.0.0.1: acknowledged messages per second. The reference is the
// same exchange written as ready-made frames by two bare sockets (the server,
// the loopback and the framing alone), so the ratio is the session's cost.
#include "foundation/FMIdentity.h"
#include "foundation/FMBuildSettings.h"
#include "im/JXEncryptionAPI.h"
#include "im/JXPacket.h"
#include "foundation/FMIdentity.h"
#include "im/JXXMPP.h"
#include "im/Message.pb.h"
#include "im/TestIMServer.h"
#include "foundation/versionManage.h"
#include "security/MD5Util.h"
#include "storage/JXMessageObject.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSettings>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <functional>
#include <memory>

namespace {

// Measures how fast two clients in one process pass chat messages to each other, once through full
// sessions and once through plain sockets using the same packet format. Each run signs in two new
// accounts, waits for both, then repeats rounds in which both sides send and pumpUntil turns the
// Qt event loop until the counts add up. The counters in Side and RawClient only grow, so a round
// compares them with the values taken at its start. main redirects the data folders and wires an
// identity before any benchmark runs.
const QString kAlice = QStringLiteral("alice-10001");
const QString kBob = QStringLiteral("bob-10002");

// The condition is tested before the time, so one that already holds returns without handling any
// event, and one met during the last pass still wins over the timeout. The limit is checked only
// between passes, so the wait can run slightly past ms.
bool pumpUntil(const std::function<bool()>& done, int ms = 60000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

quibtest::TestIMServer& server() {
    // Built on the first call and kept for the rest of the process, so all runs share one port.
    // start() comes before port() is read, and BM_SessionExchange calls this before makeSide so
    // that host and port are configured when the sessions log in.
    static quibtest::TestIMServer* s = [] {
        auto* srv = new quibtest::TestIMServer;
        srv->start();
        auto config = versionManage::sharedInstance();
        config->setXMPPHost(QStringLiteral("127.0.0.1"));
        config->setXMPPPort(QVariant(int(srv->port())));
        config->setXMPPPingTime(30);
        return srv;
    }();
    return *s;
}

// Each run's accounts are its own: the server sends a sign-in what the
// account left unacknowledged before (these sides acknowledge nothing), and
// that is no part of the exchange measured.
QString freshAccount(const QString& user) {
    // One counter serves all names, so no number repeats between sides or benchmarks: the first
    // two calls may give alice-10001-1 and bob-10002-2.
    static int runs = 0;
    return QStringLiteral("%1-%2").arg(user).arg(++runs);
}

// One signed-in account per side.
struct BenchAccount : FMIdentity {
    QString id;
    QString userId() const override { return id; }
    QString accessToken() const override { return QStringLiteral("bench-token"); }
};

struct Side {
    // Declared before session and therefore destroyed after it, because the session is given a
    // pointer to this account.
    BenchAccount account;
    std::unique_ptr<JXXMPP> session;
    int received = 0;
};

std::unique_ptr<Side> makeSide(const QString& user) {
    auto side = std::make_unique<Side>();
    side->account.id = user;
    side->session = std::make_unique<JXXMPP>(nullptr, &side->account);
    // The handler captures the heap address, which stays valid when the unique_ptr is returned. It
    // is installed before login() so that no early message goes uncounted. Nothing here waits for
    // the sign-in; the caller polls isLogined().
    Side* raw = side.get();
    side->session->setMessageHandler([raw](const JXXMPP::Msg&) { ++raw->received; });
    side->session->login();
    return side;
}

std::shared_ptr<JXMessageObject> textMessage(const QString& from, const QString& to, int i) {
    auto m = std::make_shared<JXMessageObject>();
    m->type = 1;
    m->setFromUserId(from);
    m->setToUserId(to);
    m->content = QStringLiteral("message number %1").arg(i);
    m->isSend = 0;
    return m;
}

void BM_SessionExchange(benchmark::State& state) {
    const int perSide = int(state.range(0));
    server();
    const QString aliceId = freshAccount(kAlice), bobId = freshAccount(kBob);
    auto alice = makeSide(aliceId);
    auto bob = makeSide(bobId);
    if (!pumpUntil([&] { return alice->session->isLogined() == 1 && bob->session->isLogined() == 1; })) {
        state.SkipWithError("no authentication");
        return;
    }
    int64_t acknowledged = 0;
    for (auto _ : state) {
        const int aliceBefore = alice->received;
        const int bobBefore = bob->received;
        std::vector<std::shared_ptr<JXMessageObject>> sent;
        sent.reserve(2 * perSide);
        for (int i = 0; i < perSide; ++i) {
            auto a = textMessage(aliceId, bobId, i);
            alice->session->sendMessage(a);
            auto b = textMessage(bobId, aliceId, i);
            bob->session->sendMessage(b);
            sent.push_back(a);
            sent.push_back(b);
        }
        // An empty pool covers the sending side, the difference in received the other. The test is
        // for equality, so a message delivered twice can push the count past perSide and end in
        // the timeout.
        if (!pumpUntil([&] {
                return alice->session->poolSend().isEmpty() && bob->session->poolSend().isEmpty() &&
                       alice->received - aliceBefore == perSide && bob->received - bobBefore == perSide;
            })) {
            state.SkipWithError("messages left unacknowledged");
            return;
        }
        // Reads each message's own flag, which textMessage set to 0, so a message that left the
        // pool without reaching 1 lowers the rate.
        for (const auto& m : sent) acknowledged += m->isSend.toInt() == 1;
    }
    state.counters["acked msgs/s"] = benchmark::Counter(double(acknowledged), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SessionExchange)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The reference: a bare socket that authenticates and then writes prepared
// frames, counting acknowledgements and relayed messages.
struct RawClient {
    QTcpSocket socket;
    JXPacketReader reader;
    QString user;
    QString mask;
    int acks = 0;
    int relayed = 0;
    bool authed = false;

    explicit RawClient(const QString& u) : user(u) {
        // The mask comes from the code in the sign-in reply and serves both directions: the reader
        // needs it for later frames, frames() for those it encodes. authed becomes true only on
        // status 1, so a refused sign-in shows up as the caller's timeout.
        reader.setHandler([this](int command, QByteArrayView body) {
            if (command == JXPacketCmdAuthResult) {
                Message::AuthRespMessageProBuf r;
                r.ParseFromArray(body.constData(), int(body.size()));
                mask = JXEncryptionAPI::getMcodeWithMcode(QString::fromStdString(r.mcode()), FMBuildSettings::companyName());
                reader.setMcode(mask);
                authed = r.status() == 1;
            } else if (command == JXPacketCmdServerReceipt) {
                // Counts receipt frames, not the ids in them, so a round completes only with one
                // frame per message.
                ++acks;
            } else if (command == JXPacketCmdChat) {
                ++relayed;
            }
        });
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] { reader.readData(socket.readAll()); });
        socket.connectToHost(QStringLiteral("127.0.0.1"), server().port());
        // Blocks for up to five seconds. The sign-in reply is handled later, when the caller turns
        // the event loop, so a newly constructed client is not yet authenticated.
        socket.waitForConnected(5000);
        Message::AuthMessage a;
        const QString from = user + QStringLiteral("/mac");
        a.mutable_messagehead()->set_from(from.toStdString());
        a.mutable_messagehead()->set_chattype(5);
        const QString token = QStringLiteral("bench-token");
        const QString apiKey = MD5Util::getMD5StringWithString(FMBuildSettings::clientApiKey());
        const QString app = MD5Util::getMD5StringWithString(QString::fromLatin1(FMBuildSettings::kProductName));
        const QString company = MD5Util::getMD5StringWithString(FMBuildSettings::companyName());
        a.set_token(token.toStdString());
        a.set_version(4);
        a.set_apikey(apiKey.toStdString());
        a.set_appname(app.toStdString());
        a.set_companyname(company.toStdString());
        // The digest covers the very strings placed in the fields above, joined in this order;
        // from includes the "/mac" suffix, and the last three parts are already digests.
        a.set_secret(MD5Util::getMD5StringWithString(from + token + apiKey + app + company).toStdString());
        socket.write(JXPacket::encode(JXPacketCmdAuth, QByteArray::fromStdString(a.SerializeAsString()), QString()));
    }

    // Call this only once authed is true, since the mask is not known earlier.
    QByteArray frames(const QString& to, int perSide) const {
        QByteArray out;
        for (int i = 0; i < perSide; ++i) {
            Message::ChatMessage m;
            m.mutable_messagehead()->set_from((user + QStringLiteral("/mac")).toStdString());
            // Dropping the hyphens turns the 36-character UUID into 32 characters. The texts
            // repeat every round because i restarts at 0, but the ids do not.
            m.mutable_messagehead()->set_messageid(
                QUuid::createUuid().toString(QUuid::WithoutBraces).remove(QLatin1Char('-')).toStdString());
            m.mutable_messagehead()->set_chattype(1);
            m.set_fromuserid(user.toStdString());
            m.set_touserid(to.toStdString());
            m.set_type(1);
            m.set_content(QStringLiteral("message number %1").arg(i).toStdString());
            out += JXPacket::encode(JXPacketCmdChat, QByteArray::fromStdString(m.SerializeAsString()), mask);
        }
        return out;
    }
};

void BM_RawFrameExchange(benchmark::State& state) {
    const int perSide = int(state.range(0));
    RawClient alice(freshAccount(QStringLiteral("raw-alice")));
    RawClient bob(freshAccount(QStringLiteral("raw-bob")));
    if (!pumpUntil([&] { return alice.authed && bob.authed; })) {
        state.SkipWithError("no authentication");
        return;
    }
    int64_t acknowledged = 0;
    for (auto _ : state) {
        const int aAcks = alice.acks, bAcks = bob.acks, aIn = alice.relayed, bIn = bob.relayed;
        // frames() runs inside the timed loop, so serialising and encoding count here, just as
        // building the messages does in the session run.
        alice.socket.write(alice.frames(bob.user, perSide));
        bob.socket.write(bob.frames(alice.user, perSide));
        if (!pumpUntil([&] {
                return alice.acks - aAcks == perSide && bob.acks - bAcks == perSide &&
                       alice.relayed - aIn == perSide && bob.relayed - bIn == perSide;
            })) {
            state.SkipWithError("frames left unacknowledged");
            return;
        }
        // The wait has just established exactly perSide receipts on each side, so 1,000 per side
        // adds 2,000 without a look at single messages.
        acknowledged += 2 * perSide;
    }
    state.counters["acked msgs/s"] = benchmark::Counter(double(acknowledged), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RawFrameExchange)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    // Keep the user defaults and the account database out of the home folder.
    static QTemporaryDir home;
    const std::pair<const char*, const char*> folders[] = {
        {"XDG_DATA_HOME", "data"}, {"XDG_CACHE_HOME", "cache"}, {"XDG_CONFIG_HOME", "config"}};
    // This must run before anything looks up a folder, as QSettings does below. The final 1 makes
    // setenv replace values inherited from the environment.
    for (const auto& [variable, name] : folders) {
        const QString path = home.path() + "/" + name;
        QDir().mkpath(path);
        setenv(variable, path.toLocal8Bit().constData(), 1);
    }
    QCoreApplication app(argc, argv);
    // A QSettings constructed without arguments picks its file by these two names, so they are set
    // before its first use.
    QCoreApplication::setOrganizationName("quib-bench");
    QCoreApplication::setApplicationName("quib-bench");
    QSettings().setValue(QStringLiteral("myUserId"), kAlice);
    // The store reads the signed-in account.
    struct Alice : FMIdentity {
        QString userId() const override { return kAlice; }
    } alice;
    // Declared after alice, so it goes away before the object it points to. The wired id is the
    // plain alice-10001, while the sessions use the numbered accounts.
    FMScopedWiring<FMIdentity> signedIn(&alice);
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the library's own flags from argv; anything left over is reported and
    // ends the program before a benchmark runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
