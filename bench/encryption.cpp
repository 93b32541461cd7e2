// A page of 500 received messages from one peer, turned from their wire form
// into readable records: end-to-end (MAC check and AES under the ECDH secret,
// the secret derived once for the page) against plain messages through the
// same road in the same run. The ECDH derivation alone is measured too: it is
// what each message would cost if the secret were not kept per peer.

#include "storage/FMUserModel.h"
#include "support/BenchMain.h"
#include "foundation/FMFileManager.h"
#include "im/Message.pb.h"
#include "security/ECkeyUtils.h"
#include "foundation/FMIdentity.h"
#include "session/FMSessionIdentity.h"
#include "foundation/versionManage.h"
#include "encryption/FMEncryptionManager.h"
#include "encryption/JXMsgUtil.h"
#include "storage/FDBDatabase.h"
#include "storage/JXMessageObject.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int kPage = 500;

QString g_root;
std::shared_ptr<JXMsgUtil> g_alice, g_bob;
const QString kAlice = QStringLiteral("5550001");
const QString kBob = QStringLiteral("5550002");
std::vector<Message::ChatMessage> g_endToEnd, g_plain;

// Each account speaks through its session's identity, as in the application
// (the id fixed when the session is made, nothing read per call).
FMSessionIdentity g_aliceIdentity{kAlice};
FMSessionIdentity g_bobIdentity{kBob};

void signIn(const QString& id, const std::shared_ptr<JXMsgUtil>& keys) {
    benchSignIn(id);
    FMAccount::set(id == kAlice ? &g_aliceIdentity : &g_bobIdentity);
    FMFileManager::sharedManager()->setFileDBPath(QString());
    FDBDatabase::shared()->close();
    FDBDatabase::shared()->setAccountId(id);
    JXMsgUtil::setSharedManager(keys);
}

void setPeerRow(const QString& peer, uint mode, const QString& dhKey) {
    FMUserModel row;
    row.userId = peer;
    row.encryptType = mode;
    row.dhMsgPublicKey = dhKey;
    row.FDB_write();
}

std::vector<Message::ChatMessage> makePage(uint mode) {
    signIn(kAlice, g_alice);
    setPeerRow(kBob, mode, g_bob->dhPublicKey());
    std::vector<Message::ChatMessage> page;
    for (int i = 0; i < kPage; ++i) {
        auto m = std::make_shared<JXMessageObject>();
        m->setFromUserId(kAlice);
        m->setToUserId(kBob);
        m->type = qint64(1);
        m->chatType = 1;
        m->content = QStringLiteral("message %1 of the page, with a few words of ordinary length").arg(i);
        m->timeSend = 1700000000.0 + i;
        m->setMsgId();
        page.push_back(JXMessageObject::sharedInstance()->getPbobjcObjWithMsg(m));
    }
    return page;
}

void setUp() {
    versionManage::sharedInstance()->setIsOpenSecureChat(true);
    g_alice = std::make_shared<JXMsgUtil>();
    g_bob = std::make_shared<JXMsgUtil>();
    g_alice->generatekeyPairsDH();
    g_bob->generatekeyPairsDH();
    g_endToEnd = makePage(3);
    g_plain = makePage(0);
    signIn(kBob, g_bob);
    setPeerRow(kAlice, 3, g_alice->dhPublicKey());
}

void readPage(benchmark::State& state, const std::vector<Message::ChatMessage>& page, const QString& expect) {
    for (auto _ : state) {
        // A new page starts without the secret: it is derived once for it.
        g_bob->setDhPrivateKey(g_bob->dhPrivateKey());
        for (const auto& w : page) {
            auto record = JXMessageObject::getMsgObjWithPbobjc(w);
            benchmark::DoNotOptimize(record);
        }
    }
    const auto check = JXMessageObject::getMsgObjWithPbobjc(page.front());
    if (!check->content.startsWith(expect)) state.SkipWithError("page did not decrypt");
    state.SetItemsProcessed(state.iterations() * qint64(page.size()));
    // Seconds per message (printed with an SI prefix: m, u).
    state.counters["per_msg"] = benchmark::Counter(double(state.iterations() * page.size()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_PageEndToEnd(benchmark::State& state) { readPage(state, g_endToEnd, QStringLiteral("message 0 ")); }
void BM_PagePlain(benchmark::State& state) { readPage(state, g_plain, QStringLiteral("message 0 ")); }

void BM_EcdhSecretOnce(benchmark::State& state) {
    const QString peerPem = ECkeyUtils::getPemKeyFromKey(g_alice->dhPublicKey(), false);
    for (auto _ : state)
        benchmark::DoNotOptimize(ECkeyUtils::getShareKeyFromPeerPubPem(peerPem, g_bob->dhPrivatePem(), 32));
}

BENCHMARK(BM_PageEndToEnd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PagePlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EcdhSecretOnce)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return runBenchmarksInTempHome(argc, argv, g_root, setUp);
}
