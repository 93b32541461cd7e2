#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>

inline constexpr char kFMNetworkingErrorDomain[] = "FMNetworkingErrorDomain";

// Transport failure codes (negative, like the platform's URL errors).
namespace FMErrorCode {
inline constexpr qint64 kUnknown = -1;
inline constexpr qint64 kCancelled = -999;
inline constexpr qint64 kTimedOut = -1001;
inline constexpr qint64 kCannotFindHost = -1003;
inline constexpr qint64 kCannotConnect = -1004;
inline constexpr qint64 kBadServerResponse = -1011; // HTTP status outside 200-299
inline constexpr qint64 kCannotDecode = -1016;      // unacceptable content type, body not JSON
inline constexpr qint64 kFileError = -3000;
} // namespace FMErrorCode

// The one error value of every request outcome, whichever layer failed:
//   Transport   no usable reply (refused, time-out, cancelled, a local file)
//   HTTPStatus  a reply whose status is outside 200-299 (`httpStatus`)
//   Parse       a body that cannot be read as what was asked for
//   Server      a readable reply whose result code is not the success code
//               (`serverCode`, `serverMessage`; the reply in `userInfo`)
//   Refused     the request was never sent
// `domain` says where it was raised: kFMNetworkingErrorDomain below the
// reply envelope, the request's URL for what the server's reply said.
// `code` and `localizedDescription` are the legacy reading of the same
// error (transport code, or the server's result code and message).
struct FMError {
    enum class Kind { None, Transport, HTTPStatus, Parse, Server, Refused };

    QString domain;
    qint64 code = 0;
    QString localizedDescription;
    QVariant userInfo;
    Kind kind = Kind::None;
    int httpStatus = 0;
    qint64 serverCode = 0;
    QString serverMessage; // plain text as the server sent it

    bool isNull() const { return domain.isEmpty() && code == 0 && localizedDescription.isEmpty(); }
    // No error at all: the outcome is a success.
    bool isSuccess() const { return kind == Kind::None && isNull(); }
    // Raised below the reply envelope (the transport, the status, the body's format).
    bool isTransportLevel() const { return domain == QLatin1String(kFMNetworkingErrorDomain); }

    static FMError transport(qint64 code, const QString& description) {
        return make(Kind::Transport, QString::fromLatin1(kFMNetworkingErrorDomain), code, description);
    }
    static FMError badStatus(int status, const QString& description) {
        FMError e = make(Kind::HTTPStatus, QString::fromLatin1(kFMNetworkingErrorDomain),
                         FMErrorCode::kBadServerResponse, description);
        e.httpStatus = status;
        return e;
    }
    // A body that is not in the expected format; `domain` is the request's
    // URL when the envelope itself could not be read.
    static FMError parse(const QString& description, const QString& domain = QLatin1String(kFMNetworkingErrorDomain),
                         qint64 code = FMErrorCode::kCannotDecode) {
        return make(Kind::Parse, domain, code, description);
    }
    static FMError server(const QString& url, qint64 resultCode, const QString& message, const QVariant& reply) {
        FMError e = make(Kind::Server, url, resultCode, message);
        e.userInfo = reply;
        e.serverCode = resultCode;
        e.serverMessage = message;
        return e;
    }
    static FMError refused() {
        return make(Kind::Refused, QString(), 0, QStringLiteral("The request was not sent."));
    }

private:
    static FMError make(Kind kind, const QString& domain, qint64 code, const QString& description) {
        FMError e;
        e.kind = kind;
        e.domain = domain;
        e.code = code;
        e.localizedDescription = description;
        return e;
    }
};
Q_DECLARE_METATYPE(FMError)

// The outcome of one run of a request: the payload on success ("data" of
// the reply, or the whole reply without one), else the error that ended it.
struct FMAPIResult {
    QVariant data;
    FMError error;
    bool isSuccess() const { return error.isSuccess(); }
};
