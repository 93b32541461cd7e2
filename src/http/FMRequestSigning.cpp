/*
 * Turns parameters into the one text that gets signed, and computes signature and keys.
 * valueText() fixes the spelling of each value and sortedKeys() the order; valueString() joins
 * them, and secret() hashes the signed text with a key. The request builder also uses valueText()
 * for queries and headers, so a change there alters both what is sent and what is signed.
 */
#include "http/FMRequestSigning.h"

#include "foundation/FMBuildSettings.h"
#include "foundation/FMString.h"
#include "security/JXSecurityUtil.h"
#include "security/MD5Util.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QLocale>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace FMRequestSigning {

namespace {
// Holds the replacement clock, created on first use; while it is empty, the system clock counts.
std::function<double()>& timeSource() {
    static std::function<double()> source;
    return source;
}
} // namespace

bool isNumber(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Bool: case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong:
    case QMetaType::ULongLong: case QMetaType::Long: case QMetaType::ULong: case QMetaType::Short:
    case QMetaType::UShort: case QMetaType::Double: case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

QString valueText(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::QString: return value.toString();
    case QMetaType::Bool: return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Int: case QMetaType::Long: case QMetaType::Short: case QMetaType::LongLong:
        return QString::number(value.toLongLong());
    case QMetaType::UInt: case QMetaType::ULong: case QMetaType::UShort: case QMetaType::ULongLong:
        return QString::number(value.toULongLong());
    case QMetaType::Double: case QMetaType::Float: {
        const double d = value.toDouble();
        // Whole numbers lose their fraction: 3.0 becomes "3", 0.5 stays "0.5". The bound lies just
        // under the largest qint64, so the cast cannot overflow; larger values, infinities and NaN
        // take the general form.
        if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9.2e18)
            return QString::number(static_cast<qint64>(d));
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case QMetaType::QVariantMap: case QMetaType::QVariantList: case QMetaType::QStringList:
        // Nested values are signed as JSON without spaces.
        return QString::fromUtf8(QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact));
    case QMetaType::QByteArray: return QString::fromUtf8(value.toByteArray());
    default:
        if (!value.isValid() || value.typeId() == QMetaType::Nullptr) return {};
        return value.toString();
    }
}

QStringList sortedKeys(const QVariantMap& params) {
    QStringList keys = params.keys();
    std::stable_sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) {
        const int c = QString::compare(a, b, Qt::CaseInsensitive);
        // Keys that differ only in case are ordered by character code, "Key" before "key", so the
        // order never depends on the input.
        return c != 0 ? c < 0 : a < b;
    });
    return keys;
}

QString valueString(const QVariantMap& params, bool skipNull) {
    QString out;
    for (const QString& key : sortedKeys(params)) {
        // Only values are joined, without names or separators: b=2, A=1, salt=9 gives "12". Both
        // names are matched with exact case.
        if (key == QLatin1String("salt") || key == QLatin1String("access_token")) continue;
        const QVariant v = params.value(key);
        if (skipNull && (!v.isValid() || v.typeId() == QMetaType::Nullptr)) continue;
        out += valueText(v);
    }
    return out;
}

QString secret(const QString& signedText, const QByteArray& key) {
    const QByteArray mac = JXSecurityUtil::sharedManager()->getHMACMD5(signedText.toUtf8(), key);
    // Base64 turns the raw hash bytes into text that fits a parameter.
    return QString::fromLatin1(mac.toBase64());
}

QByteArray sessionKey(const QString& httpKeyBase64) { return FMString::fm_base64DataValue(httpKeyBase64); }

QByteArray anonymousKey() { return MD5Util::getMD5DataWithString(clientApiKey()); }

QString clientApiKey() { return FMBuildSettings::clientApiKey(); }

double localTimeSeconds() {
    if (const auto& source = timeSource()) return source();
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// An empty function brings back the system clock.
void setLocalTimeSource(std::function<double()> source) { timeSource() = std::move(source); }

QString shortVersionString() {
    const QString version = QCoreApplication::applicationVersion();
#ifdef QUIB_APP_VERSION
    // The built-in version stands in only when the application has not set one.
    if (version.isEmpty()) return QStringLiteral(QUIB_APP_VERSION);
#endif
    return version;
}

} // namespace FMRequestSigning
