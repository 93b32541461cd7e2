#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>

// An error as the HTTP stacks report it: a transport failure (domain
// "FMNetworkingErrorDomain", code from FMErrorCode) or a failed reply envelope
// (domain = the request's URL, code = "resultCode", userInfo = the reply).
struct FMError {
    QString domain;
    qint64 code = 0;
    QString localizedDescription;
    QVariant userInfo;

    bool isNull() const { return domain.isEmpty() && code == 0 && localizedDescription.isEmpty(); }
};
Q_DECLARE_METATYPE(FMError)

// Transport failure codes (negative, like the platform's URL errors).
namespace FMErrorCode {
inline constexpr qint64 kUnknown = -1;
inline constexpr qint64 kCancelled = -999;
inline constexpr qint64 kTimedOut = -1001;
inline constexpr qint64 kCannotConnect = -1004;
inline constexpr qint64 kBadServerResponse = -1011; // HTTP status outside 200-299
inline constexpr qint64 kCannotDecode = -1016;      // unacceptable content type, body not JSON
inline constexpr qint64 kFileError = -3000;
} // namespace FMErrorCode

inline constexpr char kFMNetworkingErrorDomain[] = "FMNetworkingErrorDomain";
