#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// The server's side of request signing, written with Qt's own digests so it
// checks the client's signatures independently of the client's helpers.
namespace quibtest {

using ParamList = QList<QPair<QString, QString>>;

namespace ApiSigning {

// Values of the parameters in case-insensitive key order (ties by exact key),
// without keys, skipping "salt", "access_token" and "secret". A key that occurs
// twice counts once, with its last value.
QString valueString(const ParamList& params);

// Base64 of HMAC-MD5(data, key).
QString secret(const QByteArray& data, const QByteArray& key);

// The secret of a request signed without a session: key = MD5 of the API key.
QString anonymousSecret(const QString& apiKey, const QString& valueString, const QString& salt);

// The secret of a request signed with a session.
QString sessionSecret(const QString& apiKey, const QString& userId, const QString& token,
                      const QString& valueString, const QString& salt, const QByteArray& httpKey);

} // namespace ApiSigning
} // namespace quibtest
