#include "api/FMAPIRequest.h"
#include "foundation/FMAfterCommit.h"
#include "foundation/FMAccountScope.h"
#include "foundation/FMLog.h"

#include "foundation/versionManage.h"
#include "foundation/FMReports.h"
#include "http/FMNetworking.h"
#include "http/FMRequestSigning.h"
#include "http/JXServer.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBLockWait.h"

#include <QDebug>
#include <QMetaProperty>

#include <cmath>
#include <utility>

namespace {

bool isNullValue(const QVariant& v) {
    if (!v.isValid() || v.typeId() == QMetaType::Nullptr) return true;
    if (v.typeId() == QMetaType::QString) return v.toString().isNull();
    return false;
}

// A reply as the error path sees it: a dictionary, empty when it is none.
QVariantMap replyDictionary(const QVariant& reply) {
    return reply.typeId() == QMetaType::QVariantMap ? reply.toMap() : QVariantMap();
}

// "resultCode" when it is a number, else 0.
qint64 numericCode(const QVariant& code) {
    if (!FMRequestSigning::isNumber(code)) return 0;
    const double d = code.toDouble();
    return std::isfinite(d) ? static_cast<qint32>(static_cast<qint64>(std::trunc(d))) : 0;
}

} // namespace

FMAPIRequest::FMAPIRequest() = default;

FMAPIRequest::FMAPIRequest(const FMAPIRequest& other)
    : FMModel(other),
      std::enable_shared_from_this<FMAPIRequest>(),
      isJSONSerializer(other.isJSONSerializer),
      successCode(other.successCode),
      reportsWaiting(other.reportsWaiting),
      reportsFailure(other.reportsFailure),
      reportsUnreachable(other.reportsUnreachable),
      completion(other.completion) {}

FMAPIRequest::~FMAPIRequest() = default;

FMSubject& FMAPIRequest::channel(Channel which) {
    if (!m_channels[which]) {
        m_channels[which] = std::make_unique<FMSubject>();
        // The channel lives inside this object, so its first subscriber can
        // never outlive it.
        switch (which) {
        case Success:
            break; // the handling runs before the channel (deliver)
        case Error:
            m_forwards[which] = m_channels[which]->subscribe([this](const QVariant& v) { apiDoError(v); });
            break;
        case Failed:
            m_forwards[which] = m_channels[which]->subscribe([this](const QVariant& v) {
                if (v.canConvert<FMError>() && v.userType() == qMetaTypeId<FMError>()) apiDoFailed(v.value<FMError>());
            });
            break;
        }
    }
    return *m_channels[which];
}

FMSubject& FMAPIRequest::successSubject() { return channel(Success); }
FMSubject& FMAPIRequest::errorSubject() { return channel(Error); }
FMSubject& FMAPIRequest::failedSubject() { return channel(Failed); }

QString FMAPIRequest::apiHost() const { return versionManage::sharedInstance()->apiUrl(); }
QString FMAPIRequest::apiUrl() const { return QString(); }
quint64 FMAPIRequest::apiMethod() const { return 1; }
bool FMAPIRequest::apiIsCanRequest() const { return true; }

QVariantMap FMAPIRequest::apiParams() const {
    QVariantMap params;
    const QMetaObject* mo = modelMetaObject();
    // Only the concrete class's own fields: never the base's flags and callbacks.
    for (int i = mo->propertyOffset(); i < mo->propertyCount(); ++i) {
        const QMetaProperty p = mo->property(i);
        QString key = QString::fromLatin1(p.name());
        if (key.startsWith('_')) key.remove(0, 1);
        const QVariant value = p.readOnGadget(gadget());
        if (isNullValue(value)) continue;
        params.insert(key, value);
    }
    return params;
}

void FMAPIRequest::apiOutcome(const FMAPIResult&) {}

void FMAPIRequest::beginRun() {
    m_arrived = FMAPIResult{};
    m_finished = false;
}

void FMAPIRequest::finishRun(const FMAPIResult& result) {
    if (m_afterStored) {
        // Put off by the stored handling running now (its first end counts).
        if (!m_afterStored->end) m_afterStored->end = result;
        return;
    }
    if (std::exchange(m_finished, true)) return;
    if (completion) completion(result);
}

void FMAPIRequest::afterStored(std::function<void()> step) {
    if (!step) return;
    if (m_afterStored) m_afterStored->steps.append(std::move(step));
    else step();
}

void FMAPIRequest::sendSuccess(const QVariant& data) {
    // The endpoint's own handling is no subscriber: it ran before them.
    if (m_channels[Success]) m_channels[Success]->sendNext(data);
}

void FMAPIRequest::storeAnswer(const QVariant& data) {
    auto self = shared_from_this();
    // What the last run of the handling put off: a run the lock stopped left
    // nothing, and its steps go with it.
    auto last = std::make_shared<std::shared_ptr<PutOff>>();
    const auto handle = [self, data, last] {
        *last = std::make_shared<PutOff>();
        self->m_afterStored = *last;
        struct Done {
            FMAPIRequest& r;
            ~Done() { r.m_afterStored.reset(); }
        } done{*self};
        self->apiDoSuccess(data);
        return true;
    };
    // The run's end, then the channel's other subscribers: once, after the
    // handling's first run (or its writes, as the endpoint says).
    auto ended = std::make_shared<bool>(false);
    const auto end = [self, data, last, ended] {
        if (std::exchange(*ended, true)) return;
        if (*last && (*last)->end) self->finishRun(*(*last)->end);
        self->sendSuccess(data);
    };
    FDBDatabase::shared()->lockWait().write(handle, [handle, last, end](FDBLockWait::Outcome, FDBDatabase::Fault) {
        // A store that would not even begin a transaction: handled as
        // before, outside one.
        if (!*last) handle();
        for (const auto& step : std::exchange((*last)->steps, {})) step();
        end();
    });
    // Its writes may wait for a held file; what the handling ended with does
    // not. Queued behind other writes, it has not run yet: it ends once it has.
    if (apiAnswerWrites() == AnswerWrites::Stored && *last) end();
}

FMError FMAPIRequest::errorOfReply(const QVariant& replyValue) const {
    if (!m_arrived.isSuccess()) return m_arrived.error;
    // A reply that arrived as a success and that the endpoint could not use.
    const QVariantMap reply = replyDictionary(replyValue);
    const QVariant msg = reply.value("resultMsg");
    return FMError::server(apiUrl(), numericCode(reply.value("resultCode")),
                           msg.typeId() == QMetaType::QString ? msg.toString() : QString(), reply);
}

void FMAPIRequest::apiDoSuccess(const QVariant& data) {
    finishRun(FMAPIResult{data, {}});
}

bool FMAPIRequest::apiHandlesCode(qint64) const { return false; }

void FMAPIRequest::apiDoError(const QVariant& reply) {
    if (!apiHandlesCode(numericCode(replyDictionary(reply).value("resultCode")))) apiHandleError(reply);
    finishRun(FMAPIResult{{}, errorOfReply(reply)});
}

void FMAPIRequest::apiDoFailed(const FMError& error) {
    // No reply the endpoint could read: the user hears of it as of an error
    // reply (a background run stays quiet).
    FMReports::send({FMReport::Kind::EndpointUnreachable, FMAPIResult{{}, error}, apiUrl(),
                     !reportsFailure || !reportsUnreachable});
    finishRun(FMAPIResult{{}, error});
}

std::function<void()> FMAPIRequest::request() {
    auto self = weak_from_this().lock();
    if (!self) {
        qCWarning(lcApi) << "FMAPIRequest: endpoint objects must be created with std::make_shared";
        return [] {};
    }
    // A run started inside a transaction of the store (a received record's
    // slice, a merge) speaks of what that writes: it begins once the
    // transaction is kept, and not at all when it is rolled back, so work
    // tried again asks once.
    return [self] { FMAfterCommit::run([self] { self->apiRequest(); }); };
}

void FMAPIRequest::apiRequest() {
    auto self = weak_from_this().lock();
    if (!self) {
        qCWarning(lcApi) << "FMAPIRequest: endpoint objects must be created with std::make_shared";
        return;
    }
    beginRun();
    if (!apiIsCanRequest()) {
        deliver(FMAPIResult{{}, FMError::refused()});
        return;
    }
    const QString url = apiHost() + apiUrl();
    const quint64 method = apiMethod();
    const QVariantMap params = apiParams();

    auto builder = FMNetworking::defaultRequest();
    if (method == 0 && apiSignsQuery()) builder->GET(url).bodyParams(params);
    else if (method == 0) builder->GET(url).urlParams(params);
    else builder->POST(url).bodyParams(params);
    // One outcome per run, whatever the builder calls.
    auto delivered = std::make_shared<bool>(false);
    auto once = [self, delivered](const FMAPIResult& result) {
        if (std::exchange(*delivered, true)) return;
        self->deliver(result);
    };
    builder->isJSONSerializer(isJSONSerializer)
        .reportsWaiting(reportsWaiting)
        .reportsFailure(false) // endpoints report errors through their own handling
        .successBlock([once](const QVariant& response, const std::shared_ptr<FMError>&) {
            once(FMAPIResult{response, {}});
        })
        .errorBlock([self, once, url](const QVariant& response, const std::shared_ptr<FMError>&) {
            const QVariantMap reply = replyDictionary(response);
            const qint64 code = numericCode(reply.value("resultCode"));
            if (code == self->successCode) {
                once(FMAPIResult{reply.contains("data") ? reply.value("data") : QVariant(reply), {}});
                return;
            }
            if (response.typeId() != QMetaType::QVariantMap) {
                FMError error = FMError::parse(QStringLiteral("The reply is not a result envelope."), url, 0);
                error.userInfo = reply;
                once(FMAPIResult{{}, error});
                return;
            }
            const QVariant msg = reply.value("resultMsg");
            once(FMAPIResult{{}, FMError::server(url, code, msg.typeId() == QMetaType::QString ? msg.toString() : QString(),
                                                 reply)});
        })
        .failedBlock([once](const QVariant&, const std::shared_ptr<FMError>& error) {
            once(FMAPIResult{{}, error ? *error : FMError::transport(FMErrorCode::kUnknown, QStringLiteral("failed"))});
        })
        .start();
}

void FMAPIRequest::deliver(const FMAPIResult& result) {
    // Its error alone: the payload is the hooks' and the caller's (an
    // endpoint lets go of a large reply when it is done with it).
    m_arrived = FMAPIResult{{}, result.error};
    m_finished = false;
    apiOutcome(result);
    switch (result.error.kind) {
    case FMError::Kind::None:
        if (apiAnswerWrites() != AnswerWrites::Nothing && FMAccountScope::isLive()) {
            storeAnswer(result.data);
        } else {
            apiDoSuccess(result.data);
            sendSuccess(result.data);
        }
        return;
    case FMError::Kind::Refused:
        failedSubject().sendNext(QVariant());
        finishRun(result);
        return;
    default:
        break;
    }
    // What the server's reply said (or a reply that is no envelope) is an
    // error reply; anything below the envelope is a failure.
    if (result.error.isTransportLevel())
        failedSubject().sendNext(QVariant::fromValue(result.error));
    else
        errorSubject().sendNext(replyDictionary(result.error.userInfo));
}

bool FMAPIRequest::handleCode(qint64 code, const QString& message, const QVariant& reply) {
    FMReports::send({FMReport::Kind::EndpointFailed, FMAPIResult{{}, FMError::server(apiUrl(), code, message, reply)},
                     apiUrl(), !reportsFailure});
    switch (code) {
    case 0: case 10110: case 1010101: case 1010102: case 1020101: case 1020102:
        return true;
    default:
        break;
    }
    // Ending a session on the way out of it would only relaunch twice.
    const bool leaving = apiUrl() == QLatin1String("user/logout") || apiUrl() == QLatin1String("user/outtime");
    return !JXServer::endsLogin(code) || leaving;
}

bool FMAPIRequest::apiHandleError(const QVariant& replyValue) {
    const QVariantMap reply = replyDictionary(replyValue);
    const qint64 code = numericCode(reply.value("resultCode"));
    const QVariant msg = reply.value("resultMsg");
    const QString message = msg.typeId() == QMetaType::QString ? msg.toString() : QString("");
    if (code == successCode) return false;
    return handleCode(code, message, replyValue);
}

bool FMAPIRequest::handleError(const FMError& error) {
    const QVariant msg = error.userInfo.toMap().value("resultMsg");
    return handleCode(static_cast<qint32>(error.code), msg.typeId() == QMetaType::QString ? msg.toString() : QString(""),
                      error.userInfo);
}

QString FMAPIRequest::getSalt() {
    return QString::asprintf("%.0lf", FMRequestSigning::localTimeSeconds() * 1000.0 +
                                          JXServer::sharedInstance()->timeDifference);
}

QString FMAPIRequest::sortParamsAndToString(const QVariantMap& params) {
    QString out;
    for (const QString& key : FMRequestSigning::sortedKeys(params)) out += FMRequestSigning::valueText(params.value(key));
    return out;
}
