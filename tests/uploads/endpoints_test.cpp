// Upload bookkeeping and favourites endpoints against the test API server.
#include "UploadsFixture.h"

#include "api/FMCollectAPIs.h"
#include "api/FMUploadAPIs.h"
#include "storage/FDBServer.h"
#include "storage/FMCollectModel.h"

#include <QJsonDocument>

using namespace uploads_test;

namespace {

// Sends single API requests to the test server and checks each exchange from three sides: the
// request that arrived, what the fake service recorded, and what the local collect table holds
// afterwards. run() hooks a completion into a request, fires it and waits for the first result,
// which lands in a shared ApiHeard. The favourites test is one long sequence: r2 and r3 come from
// its first add, and later steps work on the rows the earlier ones left, so its order matters.
struct ApiHeard {
    QList<FMAPIResult> results;
    bool done() const { return !results.isEmpty(); }
};

} // namespace

class Endpoints : public UploadsTest {
protected:
    std::shared_ptr<ApiHeard> run(const std::shared_ptr<FMAPIRequest>& api, bool expectSent = true) {
        auto heard = std::make_shared<ApiHeard>();
        // The lambda holds its own reference, so a reply that comes after the wait has timed out
        // still writes to live memory.
        api->completion = [heard](const FMAPIResult& r) { heard->results << r; };
        api->request()();
        // With expectSent false this returns at once; the caller has to let things settle, or wait
        // on a later call, before counting requests.
        if (expectSent) {
            EXPECT_TRUE(waitFor([&] { return heard->done(); }));
        }
        return heard;
    }
    static QStringList storedIds() {
        QStringList out;
        for (const auto& c : FDBServer::readAllCollectsList()) out << c->collectId;
        // Sorted so that comparisons don't depend on the order in which the table is read.
        out.sort();
        return out;
    }
};

TEST_F(Endpoints, UploadServerCallsCarryTheirFieldsAndTheTokenAsAParameter) {
    auto check = std::make_shared<FMCheckFileMD5API>();
    check->md5Code = "0123456789abcdef0123456789abcdef";
    service->knownFiles.insert(check->md5Code, "http://x/y");
    run(check);
    auto save = std::make_shared<FMSaveUploadInfoAPI>();
    save->fileName = "a.txt";
    save->md5Code = "m";
    save->maxUrl = "http://x/a";
    run(save);
    // The same object is sent twice and differs only in minUrl, so saves[0] and saves[1] show the
    // field absent and present.
    save->minUrl = "http://x/t";
    run(save);

    const auto checked = api.lastRequest("file/v1/check/md5");
    ASSERT_TRUE(checked);
    EXPECT_EQ(checked->method, "GET");
    EXPECT_EQ(checked->base, "upload");
    EXPECT_EQ(checked->param("md5Code"), check->md5Code);
    EXPECT_EQ(checked->param("access_token"), kToken) << "in the query of the GET";
    const auto saves = api.requestsFor("config/saveRecords");
    ASSERT_EQ(saves.size(), 2);
    for (const auto& r : saves) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.contentType, "application/json");
        EXPECT_EQ(r.header("access_token"), kToken);
        // In the JSON body, where the upload server reads it.
        EXPECT_EQ(QJsonDocument::fromJson(r.body).object().value("access_token").toString(), kToken);
        EXPECT_EQ(r.param("access_token"), kToken);
        EXPECT_EQ(r.verdict, quibtest::SignatureVerdict::Valid);
    }
    EXPECT_FALSE(saves[0].hasParam("minUrl"));
    EXPECT_EQ(saves[1].param("minUrl"), "http://x/t");
    EXPECT_EQ(service->savedRecords.size(), 2);

    // Without an MD5 nothing is sent.
    auto empty = std::make_shared<FMCheckFileMD5API>();
    const auto refused = run(empty, false);
    // run() did not wait here, so a wrongly sent request needs time to arrive; the one counted
    // below is the first check's.
    ASSERT_TRUE(quibtest::waitSettled());
    EXPECT_EQ(api.requestsFor("file/v1/check/md5").size(), 1);
}

TEST_F(Endpoints, FavouritesAddListDetailAndDeleteKeepTheLocalTableInStep) {
    // Adding sends the records' JSON forms as one text; an empty list sends nothing.
    auto none = std::make_shared<FMAddCollectsAPI>();
    run(none, false);
    auto add = std::make_shared<FMAddCollectsAPI>();
    for (const char* text : {"first", "second", "third"}) {
        auto c = std::make_shared<FMCollectModel>();
        c->type = 5;
        c->msg = text;
        c->targetType = 4;
        c->userId = userId;
        add->collects << c;
    }
    run(add);
    ASSERT_EQ(api.requestsFor("user/emoji/add").size(), 1);
    // The parameter is a string that itself holds a JSON array, hence the second parse.
    const QJsonArray sent = QJsonDocument::fromJson(api.lastRequest("user/emoji/add")->param("emoji").toUtf8()).array();
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[1].toObject().value("msg").toString(), "second");
    EXPECT_EQ(sent[1].toObject().value("type").toInt(), 5);

    auto list = std::make_shared<FMCollectListAPI>();
    // Far more than the three rows, so one reply can carry the whole list.
    list->pageSize = 10000;
    run(list);
    EXPECT_EQ(storedIds().size(), 3);
    auto second = FDBServer::readCollect("r2");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->title, "second"); // a plain text names the item

    // What this client knows locally survives a sync; what the server dropped goes.
    second->fileName = "/local/copy.txt";
    FDBServer::updateCollect(*second);
    // A reference into the service's own data: edits made here show up in the next list reply.
    QJsonArray& mine = service->favourites[userId];
    // Removing index 0 moves "second" (r2) to the front, which is why mine[0] is the one changed
    // below.
    mine.removeAt(0); // "first" deleted elsewhere
    QJsonObject changed = mine[0].toObject();
    // This time msg is JSON text, so title and url are expected from inside it rather than the raw
    // text as title.
    changed.insert("msg", QString::fromUtf8(QJsonDocument(QJsonObject{{"img", "http://i"}, {"url", "http://u"}, {"title", "T"}})
                                                .toJson(QJsonDocument::Compact)));
    changed.insert("fileName", "server-name");
    // toObject() returned a copy, so the change has to be written back.
    mine[0] = changed;
    run(list);
    EXPECT_EQ(storedIds(), (QStringList{"r2", "r3"})) << storedIds().join(',').toStdString();
    second = FDBServer::readCollect("r2");
    EXPECT_EQ(second->fileName, "/local/copy.txt");
    EXPECT_EQ(second->title, "T");
    EXPECT_EQ(second->url, "http://u");

    // Details fill the record's items; it then counts as merged.
    service->details.insert("r3", QJsonArray{QJsonObject{{"emojiId", "s1"}, {"msg", "a"}, {"createTime", 1700000000000.0}},
                                             QJsonObject{{"emojiId", "s2"}, {"msg", "b"}, {"createTime", 1700000100000.0}}});
    auto detail = std::make_shared<FMCollectDetailsAPI>();
    detail->recordId = "r3";
    run(detail);
    auto merged = FDBServer::readCollect("r3");
    ASSERT_TRUE(merged);
    // The record was added with type 5; fetching its details turns that into 100.
    EXPECT_EQ(merged->type, 100u);
    const auto items = merged->items();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->emojiId, "s2"); // newest first
    // The reply gives milliseconds and the model holds seconds: 1700000100000 becomes 1700000100.
    EXPECT_DOUBLE_EQ(items[0]->createTime, 1700000100.0);
    // Each item can also be read as a record of its own, yet storedIds() still counts two below,
    // so the full list leaves items out.
    EXPECT_EQ(FDBServer::readCollect("s1")->msg, "a");

    // Delete by record id removes the row; by item id alone nothing local.
    auto byEmoji = std::make_shared<FMDeleteCollectAPI>();
    byEmoji->emojiId = "e2";
    run(byEmoji);
    EXPECT_EQ(storedIds().size(), 2);
    auto byRecord = std::make_shared<FMDeleteCollectAPI>();
    byRecord->recordId = "r3";
    run(byRecord);
    EXPECT_EQ(storedIds(), QStringList{"r2"});
    // An error reply leaves the table as it is.
    auto missing = std::make_shared<FMDeleteCollectAPI>();
    missing->recordId = "r2";
    // Queued before the call so that this delete gets the error; run() still returns because
    // errors reach the completion too.
    api.queueReply("user/emoji/delete", quibtest::CannedReply::error(1040103, "no"));
    run(missing);
    EXPECT_EQ(storedIds(), QStringList{"r2"});
}

TEST_F(Endpoints, TheFavouritesListAsksForTwentyWhenThePageSizeIsNotPositive) {
    // Zero and a negative both fall back to 20, while 1 is the smallest size passed through and
    // 10000 goes out uncut.
    const struct {
        qint64 asked;
        QString sent;
    } cases[] = {{0, "20"}, {-5, "20"}, {1, "1"}, {10000, "10000"}};
    for (const auto& c : cases) {
        auto list = std::make_shared<FMCollectListAPI>();
        list->pageSize = c.asked;
        run(list);
        const auto r = api.lastRequest("user/collection/list");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->param("pageSize"), c.sent) << c.asked;
        EXPECT_EQ(r->param("userId"), userId);
        EXPECT_EQ(r->param("pageIndex"), "0");
    }
}
