#pragma once

#include "http/FMError.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QObject;

// Plumbing both request stacks share over QNetworkAccessManager.
namespace FMHTTPTransport {

using Pairs = QList<QPair<QString, QString>>;

// Parameters as text pairs, in the map's order.
Pairs pairs(const QVariantMap& params);
// "k=v&k=v" with keys and values percent-encoded (UTF-8; only unreserved
// characters stay as they are, so "+", "/", "=" and spaces are escaped).
QByteArray encodePairs(const Pairs& pairs);
// An absolute http or https address with a host: the only kind a download
// may fetch (a "file://" or any other scheme would read what is not the server's).
bool isWebAddress(const QString& address);
// The media type of the reply (lower case, without parameters).
QString contentType(QNetworkReply* reply);

// The transport error of a finished reply, or none when it is usable: no
// reply (connection refused, time-out, cancelled), an HTTP status outside
// 200-299, or - when `acceptable` is given - a non-empty body whose content
// type is not one of them.
std::optional<FMError> transportError(QNetworkReply* reply, const QByteArray& body, bool timedOut,
                                      const QStringList* acceptable);

// A manager that lives as long as the application. Each manager runs a
// network thread of its own: a thread still dispatching while the
// application object is being destroyed crashes the exit. These managers are
// deleted, their threads stopped, by deleteApplicationManagers (once the
// event loop is done) and at the latest as the application's destructor
// starts, not with its children once it is half gone.
QNetworkAccessManager* newApplicationManager();
// Deletes the managers made by newApplicationManager, with their requests
// still out. A request made later gets a new manager.
void deleteApplicationManagers();

// Aborts the reply when no byte has moved for `seconds`; calls `onTimeout`
// first so the caller can tell a time-out from other aborts.
void armIdleTimeout(QNetworkReply* reply, double seconds, std::function<void()> onTimeout);

// Aborts a reply for good. The network layer starts a request from a call it
// queues on the reply, and a reply aborted before that call runs is started
// anyway: its request would still reach the server after the caller was
// told it was cancelled. Dropping the reply's queued calls keeps it from
// ever starting; for an aborted reply they are of no use in any case.
void abortForGood(QNetworkReply* reply);

// A reply started while an account session is live belongs to it: when the
// session ends first, the reply is cancelled without reporting (nothing of
// it calls back into the ended session) and `onCancel` runs (the owner's own
// tidying, such as ending the waiting it reported). No session: nothing.
void belongsToSession(QNetworkReply* reply, std::function<void()> onCancel = {});
// Counts the reply as out until it is destroyed (main thread), and ties it to
// the live session (belongsToSession). A request still out when the process
// ends leaves the network thread's part of it behind; tests wait for none
// before they end.
void countInFlight(QNetworkReply* reply, std::function<void()> onCancel = {});
// What the session's end does to each of its replies still out: its result
// signals are cut, it is aborted for good and deleted later.
void cancelSilently(QNetworkReply* reply);
// Replies of either request stack counted and not yet destroyed.
int requestsInFlight();

} // namespace FMHTTPTransport
