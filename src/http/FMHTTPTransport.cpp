/*
 * Collects what HTTP requests share: encoding parameters, judging a finished reply, time-outs,
 * cancelling, and the lifetime of network managers. A reply is typically registered through
 * countInFlight, which counts it and ties it to the account scope, and is watched by
 * armIdleTimeout. Both ways of ending it early go through abortForGood. The counter and the
 * manager list are plain statics without a lock.
 */
#include "http/FMHTTPTransport.h"

#include "foundation/FMAccountScope.h"
#include "http/FMRequestSigning.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <utility>

namespace FMHTTPTransport {

Pairs pairs(const QVariantMap& params) {
    Pairs out;
    // A QVariantMap iterates in key order, so the pairs come out sorted by key.
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        out.append({it.key(), FMRequestSigning::valueText(it.value())});
    return out;
}

QByteArray encodePairs(const Pairs& pairs) {
    QByteArray out;
    for (const auto& p : pairs) {
        if (!out.isEmpty()) out += '&';
        // Both halves are escaped, so separators inside a value survive: a = "1 2" and b = "x&y"
        // give "a=1%202&b=x%26y".
        out += QUrl::toPercentEncoding(p.first) + '=' + QUrl::toPercentEncoding(p.second);
    }
    return out;
}

bool isWebAddress(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

QString contentType(QNetworkReply* reply) {
    const QString header = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    // "Text/HTML; charset=UTF-8" becomes "text/html".
    return header.section(';', 0, 0).trimmed().toLower();
}

namespace {
FMError networkError(qint64 code, const QString& text) {
    return FMError::transport(code, text);
}
} // namespace

std::optional<FMError> transportError(QNetworkReply* reply, const QByteArray& body, bool timedOut,
                                      const QStringList* acceptable) {
    // Comes first because a timed-out reply was aborted and would otherwise be reported as
    // cancelled.
    if (timedOut) return networkError(FMErrorCode::kTimedOut, "The request timed out.");
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Zero means that no HTTP status arrived, so the cause is taken from the network error.
    if (status == 0) {
        switch (reply->error()) {
        case QNetworkReply::NoError:
            // Falls through to the status check below, where 0 is outside 200 to 299 and gives a
            // bad-status error.
            break;
        case QNetworkReply::OperationCanceledError:
            return networkError(FMErrorCode::kCancelled, "cancelled");
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::RemoteHostClosedError:
            return networkError(FMErrorCode::kCannotConnect, "Could not connect to the server.");
        case QNetworkReply::HostNotFoundError:
            return networkError(FMErrorCode::kCannotFindHost, "A server with the specified hostname could not be found.");
        case QNetworkReply::TimeoutError:
            return networkError(FMErrorCode::kTimedOut, "The request timed out.");
        default:
            return networkError(FMErrorCode::kUnknown, reply->errorString());
        }
    }
    if (status < 200 || status > 299) {
        const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().toLower();
        // A 404 reads "Request failed: not found (404)"; without a reason phrase the word "error"
        // stands in.
        return FMError::badStatus(status,
                                  QString("Request failed: %1 (%2)").arg(reason.isEmpty() ? "error" : reason).arg(status));
    }
    // A null list turns the type check off, and an empty body passes whatever its type.
    if (acceptable && !body.isEmpty()) {
        const QString type = contentType(reply);
        if (!acceptable->contains(type))
            return FMError::parse(QString("Request failed: unacceptable content-type: %1").arg(type));
    }
    return std::nullopt;
}

void armIdleTimeout(QNetworkReply* reply, double seconds, std::function<void()> onTimeout) {
    if (!reply || seconds <= 0) return;
    // As a child of the reply the timer dies with it and cannot fire on a deleted reply.
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    timer->setInterval(static_cast<int>(seconds * 1000));
    QObject::connect(timer, &QTimer::timeout, reply, [reply, onTimeout = std::move(onTimeout)] {
        // Runs before the abort, which emits finished, so the caller can note the time-out before
        // its finished handler looks for a cause.
        if (onTimeout) onTimeout();
        abortForGood(reply);
    });
    // Progress in either direction starts the interval afresh, so the limit applies to silence and
    // not to the total duration.
    auto restart = [timer] { timer->start(); };
    QObject::connect(reply, &QNetworkReply::uploadProgress, timer, restart);
    QObject::connect(reply, &QNetworkReply::downloadProgress, timer, restart);
    timer->start();
}

void abortForGood(QNetworkReply* reply) {
    if (!reply) return;
    reply->abort();
    // Removes queued calls still waiting for the reply, which would otherwise be delivered after
    // the abort.
    QCoreApplication::removePostedEvents(reply, QEvent::MetaCall);
}

namespace {
int& inFlight() {
    static int count = 0;
    return count;
}
} // namespace

void belongsToSession(QNetworkReply* reply, std::function<void()> onCancel) {
    if (!reply) return;
    QPointer<QNetworkReply> guarded(reply);
    // The scope may call back after the reply is gone, hence the guarded pointer. The cancel is
    // silent, so onCancel is the only notice the owner gets.
    const FMAccountScope::Ticket ticket = FMAccountScope::track([guarded, onCancel = std::move(onCancel)] {
        if (!guarded) return;
        cancelSilently(guarded);
        if (onCancel) onCancel();
    });
    // Dropping the ticket with the reply keeps the scope from collecting entries for finished
    // requests.
    if (ticket) QObject::connect(reply, &QObject::destroyed, [ticket] { FMAccountScope::untrack(ticket); });
}

void countInFlight(QNetworkReply* reply, std::function<void()> onCancel) {
    if (!reply) return;
    ++inFlight();
    // Counted down on destruction, not on finished: a finished reply that is not yet deleted still
    // counts.
    QObject::connect(reply, &QObject::destroyed, [] { --inFlight(); });
    belongsToSession(reply, std::move(onCancel));
}

void cancelSilently(QNetworkReply* reply) {
    if (!reply) return;
    // The disconnects must precede the abort, which would otherwise call the finished handlers.
    // The destroyed signal stays connected, because the counter and the ticket depend on it.
    QObject::disconnect(reply, &QNetworkReply::finished, nullptr, nullptr);
    QObject::disconnect(reply, &QNetworkReply::errorOccurred, nullptr, nullptr);
    QObject::disconnect(reply, &QNetworkReply::uploadProgress, nullptr, nullptr);
    QObject::disconnect(reply, &QNetworkReply::downloadProgress, nullptr, nullptr);
    QObject::disconnect(reply, &QIODevice::readyRead, nullptr, nullptr);
    // Its idle timer may call into its owner: it fires no more.
    for (QTimer* timer : reply->findChildren<QTimer*>()) timer->stop();
    abortForGood(reply);
    // Deleted from the next turn of the event loop (a timer, so a test that
    // only spins events sees it go too); never inside its own signal.
    QPointer<QNetworkReply> guarded(reply);
    // If the owner deletes the reply first, the guarded pointer is null and the delete does
    // nothing.
    QTimer::singleShot(0, QCoreApplication::instance(), [guarded] { delete guarded.data(); });
}

int requestsInFlight() { return inFlight(); }

namespace {
QList<QPointer<QNetworkAccessManager>>& applicationManagers() {
    static QList<QPointer<QNetworkAccessManager>> managers;
    return managers;
}
} // namespace

void deleteApplicationManagers() {
    // The list is emptied before the deletions start, and managers that are already gone show up
    // as null pointers.
    for (const QPointer<QNetworkAccessManager>& m : std::exchange(applicationManagers(), {})) delete m.data();
}

QNetworkAccessManager* newApplicationManager() {
    // Routines added here run as the application's destructor starts, while
    // it is still whole.
    static const bool routineAdded = (qAddPostRoutine(deleteApplicationManagers), true);
    Q_UNUSED(routineAdded);
    auto* manager = new QNetworkAccessManager(QCoreApplication::instance());
    // Listed so that the exit routine can find it; the list does not own it.
    applicationManagers().append(manager);
    return manager;
}

} // namespace FMHTTPTransport
