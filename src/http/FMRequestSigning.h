#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>

// What both request stacks share when they sign a request: the text of a
// parameter value, the order of the keys, the value string and the secret.
namespace FMRequestSigning {

// A number (integers, reals, booleans) as opposed to a text or a container.
bool isNumber(const QVariant& value);
// The text a parameter value is signed and sent as: a text unchanged, a
// number as its decimal text (true "1", false "0", reals in their shortest
// form), a list or dictionary as compact JSON, a missing or null value empty.
QString valueText(const QVariant& value);
// Keys in case-insensitive order; keys equal but for case in exact order.
QStringList sortedKeys(const QVariantMap& params);
// The values in that order without keys or separators, skipping "salt" and
// "access_token"; `skipNull` leaves missing and null values out.
QString valueString(const QVariantMap& params, bool skipNull);
// Standard Base64 of HMAC-MD5 over the UTF-8 text.
QString secret(const QString& signedText, const QByteArray& key);
// The HMAC key of a session: the Base64 signing key decoded (empty when it
// is missing or does not decode).
QByteArray sessionKey(const QString& httpKeyBase64);
// The HMAC key without a session: the MD5 digest of the client API key.
QByteArray anonymousKey();
QString clientApiKey();

// The local clock in seconds since 1970; replaceable so salts can be tested.
double localTimeSeconds();
void setLocalTimeSource(std::function<double()> source); // empty restores the system clock

// The application's short version ("clientVersion").
QString shortVersionString();

} // namespace FMRequestSigning
