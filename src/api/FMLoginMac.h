#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

// The keys and MACs of the password handshake. The password itself never
// leaves the client: the requests carry MACs keyed by its digest, and the
// login key pair travels wrapped under its MD5 bytes.
namespace FMLoginMac {

// MD5 of the password's UTF-8 bytes: the key that wraps the login private key.
QByteArray passwordKey(const QString& password);
// The UTF-8 bytes of the 32-character password digest: the key of the MACs.
QByteArray passwordDigestKey(const QString& password);
// Base64 of HMAC-MD5 over the text's UTF-8 bytes.
QString mac(const QString& text, const QByteArray& key);
// A user id as the server may send it: a text unchanged, a whole number as
// its decimal text, anything else empty.
QString idText(const QVariant& value);

} // namespace FMLoginMac
