// The request builder's resumable downloads (FMNetworking::DOWNLOAD).
#include "FilesTestSupport.h"

#include "files/FMNetworkingDownloads.h"
#include "foundation/FMUserDefault.h"
#include "http/FMNetworking.h"

using namespace files_test;

namespace {

// Shared by the test and the request's blocks. done is set last, after path or error, so a test
// that has seen it may read the rest. error stays null on success.
struct Outcome {
    QString path;
    std::shared_ptr<FMError> error;
    std::vector<FMProgress> progress;
    bool done = false;
};

class Resumable : public FilesTest {
protected:
    void SetUp() override {
        FilesTest::SetUp();
        // Finished downloads are remembered under this key beyond the life of the service. An
        // entry left by an earlier test could answer a request without any transfer and upset the
        // request counts.
        FMUserDefault::removeObjectForKey(FMNetworkingDownloads::kSuccessKey);
    }
    void TearDown() override {
        FMNetworkingDownloads::sharedInstance()->destroyInstance();
        FilesTest::TearDown();
    }
    // Starts a DOWNLOAD; the outcome fills in on the main thread.
    std::shared_ptr<Outcome> get(const QString& url, const QString& savePath = QString()) {
        // The blocks capture this pointer by value, so the outcome stays alive for callbacks that
        // arrive after get() has returned.
        auto out = std::make_shared<Outcome>();
        auto r = FMNetworking::customRequest();
        r->DOWNLOAD(url, savePath)
            .progressBlock([out](const FMProgress& p) { out->progress.push_back(p); })
            .successBlock([out](const QVariant& v, const std::shared_ptr<FMError>&) {
                out->path = v.toString();
                out->done = true;
            })
            .errorBlock([out](const QVariant&, const std::shared_ptr<FMError>& e) {
                out->error = e;
                out->done = true;
            })
            .start();
        return out;
    }
    QStringList ranges(const QString& path) const {
        QStringList out;
        for (const auto& r : server.requestsFor(path)) out << r.header("range");
        return out;
    }
    FMNetworkingDownloads* service = FMNetworkingDownloads::sharedInstance().get();
    // Declared after service because members are initialised in order of declaration, and the
    // wiring needs the pointer.
    FMScopedWiring<FMDownloadService> wired{service};
};

} // namespace

TEST_F(Resumable, CallersOfOneUrlShareOneTransferAndFinishedOnesAreRemembered) {
    const QByteArray data = pattern(600000, 20);
    server.setFile("d/shared.zip", data, "application/zip");
    const QString url = server.fileUrl("d/shared.zip");
    auto a = get(url);
    // Asked for before the test waits, while the first transfer is still running, so this caller
    // joins it. Both get an answer from a single request.
    auto b = get(url);
    EXPECT_TRUE(FMNetworkingDownloads::isDownloadingFileWithURL(url));
    ASSERT_TRUE(waitFor([&] { return a->done && b->done; }));
    EXPECT_EQ(server.requestsFor("d/shared.zip").size(), 1) << "one transfer";
    EXPECT_EQ(a->path, inCache("shared.zip"));
    EXPECT_EQ(b->path, a->path);
    EXPECT_EQ(readFile(a->path), data);
    ASSERT_FALSE(a->progress.empty());
    EXPECT_EQ(a->progress.back().completedUnitCount, data.size());
    EXPECT_EQ(a->progress.back().totalUnitCount, data.size());
    EXPECT_FALSE(FMNetworkingDownloads::isDownloadingFileWithURL(url));

    // Remembered across launches: answered at once, nothing fetched.
    FMNetworkingDownloads::sharedInstance()->destroyInstance();
    // The fixture's wiring names the instance just destroyed, so the new one has to be wired in.
    // The request count staying at 1 then shows that the answer came from the stored entry.
    FMScopedWiring<FMDownloadService> again(FMNetworkingDownloads::sharedInstance().get());
    auto c = get(url);
    ASSERT_TRUE(waitFor([&] { return c->done; }));
    EXPECT_EQ(c->path, a->path);
    EXPECT_EQ(server.requestsFor("d/shared.zip").size(), 1);
    // Its file gone: the entry is dropped and the file fetched again.
    QFile::remove(a->path);
    EXPECT_TRUE(FMNetworkingDownloads::getDownloadFilePathWithFileUrl(url).isEmpty());
    auto d = get(url);
    ASSERT_TRUE(waitFor([&] { return d->done; }));
    EXPECT_EQ(server.requestsFor("d/shared.zip").size(), 2);
}

TEST_F(Resumable, SuspendKeepsThePartialAndTheNextRequestAsksForTheRest) {
    const QByteArray data = pattern(1500000, 21);
    server.setFile("d/part.bin", data);
    // The server stops after 400000 bytes, which gives the partial file a known size to wait for
    // and to resume from.
    server.script("d/part.bin", [](quibtest::FileScript& s) { s.stallAfter = 400000; });
    const QString url = server.fileUrl("d/part.bin");
    const QString save = inCache("mine.bin");
    auto first = get(url, save);
    ASSERT_TRUE(waitFor([&] { return QFileInfo(save).size() == 400000; }));
    FMNetworkingDownloads::downloadSuspend(url);
    EXPECT_FALSE(FMNetworkingDownloads::isDownloadingFileWithURL(url));
    // Gives a late callback the time to arrive; without this wait the next check could pass merely
    // because nothing had run yet.
    ASSERT_TRUE(quibtest::waitIdle());
    EXPECT_FALSE(first->done) << "a suspended transfer calls nobody";

    auto second = get(url, save);
    ASSERT_TRUE(waitFor([&] { return second->done; }));
    // The partial holds bytes 0 to 399999, so the second request starts at 400000. It fetches
    // 1100000 bytes, yet the total reported is the whole 1500000.
    EXPECT_EQ(ranges("d/part.bin"), (QStringList{"bytes=0-", "bytes=400000-"}));
    EXPECT_EQ(readFile(save), data);
    EXPECT_EQ(second->progress.back().totalUnitCount, data.size()) << "the total counts the bytes already there";
}

TEST_F(Resumable, OnlyTheServersFileIsEverWritten) {
    const QByteArray data = pattern(50000, 22);
    // A whole object answering a range replaces the partial.
    server.setFile("d/whole.bin", data);
    server.script("d/whole.bin", [](quibtest::FileScript& s) { s.honourRange = false; });
    // The partial sits where a download without a save path puts its file, so the request starts
    // from it. Appending the full reply would leave 51000 bytes; the file must have exactly the
    // server's 50000.
    writeFile(inCache("whole.bin"), data.left(1000));
    auto w = get(server.fileUrl("d/whole.bin"));
    ASSERT_TRUE(waitFor([&] { return w->done; }));
    EXPECT_FALSE(w->error);
    EXPECT_EQ(readFile(inCache("whole.bin")), data);

    // Refused replies reach the error block; their bodies are never written.
    for (int status : {403, 404, 416, 500}) {
        // Each status has its own name, so a file left by one round could not be mistaken for
        // another's.
        const QString path = QStringLiteral("d/refused%1.bin").arg(status);
        server.setFile(path, data);
        server.script(path, [status](quibtest::FileScript& s) {
            s.status = status;
            s.body = "<html>error page</html>";
        });
        auto r = get(server.fileUrl(path));
        ASSERT_TRUE(waitFor([&] { return r->done; }));
        ASSERT_TRUE(r->error) << status;
        EXPECT_EQ(r->error->httpStatus, status);
        EXPECT_FALSE(QFile::exists(inCache(QStringLiteral("refused%1.bin").arg(status)))) << status;
    }
    // A URL whose name could leave the cache is refused without a request.
    auto bad = get(server.fileUrl("d/..%2F..%2Fescape"));
    ASSERT_TRUE(waitFor([&] { return bad->done; }));
    EXPECT_TRUE(bad->error);
    EXPECT_TRUE(server.requestsFor("d/..%2F..%2Fescape").isEmpty());
}

TEST_F(Resumable, AnEscapedUrlIsSentAsItIs) {
    const QByteArray data = "spaced out";
    server.setFile("d/a%20b.txt", data, "text/plain");
    auto r = get(server.fileUrl("d/a%20b.txt"));
    ASSERT_TRUE(waitFor([&] { return r->done; }));
    EXPECT_FALSE(r->error);
    // The escape goes to the server untouched, while the local name is decoded, giving "a b.txt".
    // Escaping the URL a second time would turn % into %25.
    EXPECT_EQ(server.requests().value(0).path, "d/a%20b.txt") << "not a%2520b";
    EXPECT_EQ(r->path, inCache("a b.txt"));
    EXPECT_EQ(readFile(r->path), data);
}

TEST_F(Resumable, WithoutAServiceADownloadFailsAtOnce) {
    // Hides the fixture's service for this test. The result is checked right after start() with no
    // wait, so the failed block must run inside that call; this is also why it may capture a local
    // by reference.
    FMScopedWiring<FMDownloadService> none(nullptr);
    bool failed = false;
    auto r = FMNetworking::customRequest();
    r->DOWNLOAD(server.fileUrl("d/x"), QString())
        .failedBlock([&failed](const QVariant&, const std::shared_ptr<FMError>& e) { failed = bool(e); })
        .start();
    EXPECT_TRUE(failed);
}
