#pragma once

#include "http/FMError.h"
#include "http/FMHTTPSessionManager.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QNetworkReply;

struct FMProgress {
    qint64 completedUnitCount = 0;
    qint64 totalUnitCount = 0;
};

// The chainable request builder: create a request, configure it and start it
//   FMNetworking::defaultRequest()->POST("room/get").bodyParams(p).successBlock(cb).start();
// A default request resolves a path against the API base, adds the common
// parameters and headers and tests the reply envelope; a custom request goes
// to the URL it is given with only what it is given. Both sign their
// parameters. The running request keeps itself alive until its callback ran.
class FMNetworking : public std::enable_shared_from_this<FMNetworking> {
public:
    // (reply, error): success gets a null error, failure a null reply.
    using ResponseBlock = std::function<void(const QVariant& response, const std::shared_ptr<FMError>& error)>;
    using ProgressBlock = std::function<void(const FMProgress& progress)>;

    static std::shared_ptr<FMNetworking> sharedInstance();
    static std::shared_ptr<FMNetworking> defaultRequest();
    static std::shared_ptr<FMNetworking> customRequest();
    FMNetworking() = default;


    bool fmIsDefault = true;
    bool fmIsJSONSerializer = false;
    // Whom the run concerns: the user waits for it (reported as waiting while
    // it runs), and hears of its error reply (reported as failed).
    bool fmReportsWaiting = true;
    bool fmReportsFailure = true;
    std::shared_ptr<FMSessionManager> fmSessionManager;
    quint64 fmMethodType = 0; // 0 GET, 1 POST, 2 download
    QString fmStrUrl;
    QString fmDownloadSavePath;
    QVariantMap fmHeaderParamsDict;
    QVariantMap fmUrlParamsDict;
    QVariantMap fmBodyParamsDict;
    ProgressBlock fmProgressBlock;
    ResponseBlock fmSuccessBlock;
    ResponseBlock fmErrorBlock;
    ResponseBlock fmFailedBlock;

    // Chaining ----------------------------------------------------------------
    FMNetworking& GET(const QString& url);
    FMNetworking& POST(const QString& url);
    FMNetworking& DOWNLOAD(const QString& url, const QString& savePath);
    FMNetworking& headerParams(const QVariantMap& params);
    FMNetworking& urlParams(const QVariantMap& params);
    FMNetworking& bodyParams(const QVariantMap& params);
    FMNetworking& isJSONSerializer(bool on);
    FMNetworking& reportsWaiting(bool on);
    FMNetworking& reportsFailure(bool on);
    FMNetworking& sessionManager(const std::shared_ptr<FMSessionManager>& manager); // null is ignored
    FMNetworking& progressBlock(ProgressBlock block);
    FMNetworking& successBlock(ResponseBlock block);
    FMNetworking& errorBlock(ResponseBlock block);
    FMNetworking& failedBlock(ResponseBlock block);
    FMNetworking& start();

    void request();
    void requestGet();
    void requestPost();
    void download();

    // The URL with its query (values percent-encoded).
    QString handleRequestURL() const;
    QVariantMap handleRequestHeaderParams() const;
    QVariantMap handleRequestParams() const;

    // Raw reply bytes or text decoded as the API sends it: line feeds removed,
    // ends trimmed, a JSON object or array; bytes that do not decode give an
    // invalid QVariant, other texts and objects come back unchanged.
    static QVariant responseAnalysisWithJSONData(const QVariant& raw);

    // Reply bodies from this size on are decoded on a worker thread.
    static constexpr qsizetype kDecodedAside = 256 * 1024;

private:
    void send(const QByteArray& verb);
    void finished(QNetworkReply* reply, const std::shared_ptr<FMSessionManager>& manager, quint64 style,
                  bool timedOut, const QString& url, const std::shared_ptr<bool>& waiting);
    // The body as the API sends it (responseAnalysisWithJSONData after the
    // JSON serializer's parse); nothing when a JSON body does not parse.
    // Any thread.
    static std::optional<QVariant> decodeBody(const QByteArray& body, quint64 style);
    // Hands a decoded body to the blocks.
    void deliver(const std::optional<QVariant>& decodedBody, const QString& url);
    void fail(const FMError& error);
    // Ends a run's waiting, once: `waiting` (shared by the run's reply and its
    // cancelling) says whether its Waiting report is still open, so a quiet
    // request never ends another's.
    static void endWaiting(const std::shared_ptr<bool>& waiting);
};
