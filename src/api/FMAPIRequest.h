#pragma once

#include "foundation/FMModel.h"
#include "foundation/FMSubject.h"
#include "http/FMError.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

// Base of the one-class-per-endpoint requests. An endpoint declares its
// request parameters as Q_PROPERTYs of its own class (Q_GADGET +
// FM_MODEL(Class)), names its path (and host and method) by overriding the
// hooks, and is run through a default request of FMNetworking.
// Each run has exactly one outcome, an FMAPIResult handed to `completion`
// once the endpoint has done its own handling (stored what it stores,
// reported, run its follow-up requests): the payload the endpoint ends with,
// or the error. The endpoint's handling runs through a hook and a channel:
//   success:                 apiDoSuccess -> completion, then successSubject
//                            (apiAnswerWrites says when, for an answer it stores)
//   server or envelope error: errorSubject  -> apiDoError (common handling
//                            unless apiHandlesCode) -> completion
//   transport-level failure: failedSubject  -> apiDoFailed (reported) -> completion
//   refused run:             failedSubject gets null; completion with Refused
// Create endpoints with std::make_shared: a run keeps its object alive until
// its outcome has been delivered.
class FMAPIRequest : public FMModel, public std::enable_shared_from_this<FMAPIRequest> {
    Q_GADGET
    FM_MODEL(FMAPIRequest)
public:
    FMAPIRequest();
    FMAPIRequest(const FMAPIRequest& other);
    FMAPIRequest& operator=(const FMAPIRequest&) = delete;
    ~FMAPIRequest() override;

    bool isJSONSerializer = false;
    qint64 successCode = 1;
    // Whom a run concerns: the user waits for it (reported as waiting while it
    // runs), and hears of its failure (an error reply is reported as failed,
    // no usable reply as unreachable; a background run's are reported quiet,
    // which only a login-ending code breaks through). What the user then
    // sees is the presentation's choice.
    bool reportsWaiting = true;
    bool reportsFailure = true;
    // Off for a run whose caller keeps what is stored on screen and tells
    // itself that it got no usable reply; error replies are still reported.
    bool reportsUnreachable = true;
    using Completion = std::function<void(const FMAPIResult& result)>;
    Completion completion; // called once per run, after the endpoint's own handling

    FMSubject& successSubject();
    FMSubject& errorSubject();
    FMSubject& failedSubject(); // values: FMError, or null for a refused run

    // Hooks -------------------------------------------------------------------
    virtual QString apiHost() const;        // the API base (upload endpoints: the upload base)
    virtual QString apiUrl() const;         // the endpoint's path
    virtual quint64 apiMethod() const;      // 1 POST, 0 GET
    // A GET whose parameters go into the query signed, as a POST's body does
    // (by default a GET's parameters go unsigned).
    virtual bool apiSignsQuery() const { return false; }
    virtual QVariantMap apiParams() const;  // the concrete class's own fields
    virtual bool apiIsCanRequest() const;
    virtual void apiDoSuccess(const QVariant& data);
    virtual void apiDoError(const QVariant& reply);
    virtual void apiDoFailed(const FMError& error);
    // The run's outcome as it arrived, before the hooks above: for endpoints
    // that act on the raw outcome themselves (never for callers).
    virtual void apiOutcome(const FMAPIResult& result);
    // A callback that runs the request once; it keeps this object alive.
    // Called inside a transaction of the store, the run begins once that
    // has committed (none when it is rolled back).
    std::function<void()> request();
    virtual void apiRequest();

    // Result codes this endpoint handles itself (its apiDoError does what
    // such a code means and tells the user, if anything): the base reports
    // every other error reply, once.
    virtual bool apiHandlesCode(qint64 code) const;

    // What the handling of a success (apiDoSuccess) writes to the account's
    // store. While an account session lives, an answer that writes runs as
    // one write of the store's policy (FDBLockWait), in order with what
    // waits: now or, while another process holds the file, once it is free,
    // in this session; a lock that stops it keeps nothing of it, and it runs
    // again from its start then. So before its writes are kept it changes
    // nothing outside the store: what it announces, asks or sends follows
    // the commit already, and what it tells the person or starts otherwise
    // goes through afterStored.
    enum class AnswerWrites {
        // Nothing of its own: what it keeps goes through the store's policy
        // by itself (the person's kept actions, a lane's slices), and what it
        // sends leaves at once.
        Nothing,
        // The default: the run ends (its completion, then the success
        // channel's other subscribers) once the handling has run, never
        // waiting for a held file; its writes may still wait.
        Stored,
        // The run ends once its writes have ended, kept or refused: what its
        // caller reads then was stored.
        StoredThenEnds,
    };
    virtual AnswerWrites apiAnswerWrites() const { return AnswerWrites::Stored; }

    // Common error handling of an error reply: reports it (FMReport::
    // EndpointFailed). Answers false for the success code and login-ending
    // codes, true for every other code.
    virtual bool apiHandleError(const QVariant& reply);
    // The same table for an error object of the request builder.
    bool handleError(const FMError& error);

    // Salt of the login, registration and SMS-code requests: server-corrected
    // milliseconds, rounded.
    static QString getSalt();
    // Values of the dictionary in case-insensitive key order, nothing between.
    static QString sortParamsAndToString(const QVariantMap& params);

    // One shared instance per endpoint class.
    template <class T>
    static std::shared_ptr<T> sharedRequest() {
        static std::shared_ptr<T> instance = std::make_shared<T>();
        return instance;
    }

protected:
    // Starts a run: its outcome is still to come (apiRequest does it; an
    // endpoint that runs other requests before its own does it first).
    void beginRun();
    // Ends the run: hands `result` to the completion, once per run. The base
    // hooks call it; an endpoint that ends a run without them calls it too.
    void finishRun(const FMAPIResult& result);
    // The error of an error reply the endpoint hands to apiDoError: the run's
    // own error, or, for a reply the endpoint found unusable, one made of it.
    FMError errorOfReply(const QVariant& reply) const;
    // `step` once the reply's writes have ended, kept or refused, in the
    // order given (at once outside a handling put on the store): what the
    // handling tells the person or starts, once however often a lock makes
    // it run.
    void afterStored(std::function<void()> step);

private:
    enum Channel { Success, Error, Failed };
    FMSubject& channel(Channel which);
    // Hands one run's outcome to the endpoint's channels and hooks.
    void deliver(const FMAPIResult& result);
    // Reports an error reply's code and message (`reply` as the server sent
    // it) and answers as apiHandleError does.
    bool handleCode(qint64 code, const QString& message, const QVariant& reply);
    // The handling of a success as apiAnswerWrites says.
    void storeAnswer(const QVariant& data);
    // The success channel's value to its subscribers (the endpoint's own
    // handling runs apart, before them).
    void sendSuccess(const QVariant& data);

    FMAPIResult m_arrived;   // the current run's outcome as it arrived (its error)
    bool m_finished = false; // the current run's completion was called
    // What the handling of a stored answer running now put off: its steps
    // till its writes end (afterStored) and the run's end; null outside it.
    struct PutOff {
        QList<std::function<void()>> steps;
        std::optional<FMAPIResult> end;
    };
    std::shared_ptr<PutOff> m_afterStored;
    std::unique_ptr<FMSubject> m_channels[3];
    FMSubscription m_forwards[3];
};
