#include "foundation/FMString.h"

#include "foundation/FMData.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringDecoder>

namespace FMString {

namespace {

bool isText(const QVariant& v) { return v.metaType().id() == QMetaType::QString; }

QString cutAtSlash(const QString& id) {
    const qsizetype slash = id.indexOf(u'/');
    return slash < 0 ? id : id.left(slash);
}

int hexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

} // namespace

bool fm_isJsonString(const QString& self) {
    if (self.size() < 2)
        return false;
    const char16_t first = self.front().unicode();
    const char16_t last = self.back().unicode();
    return (first == u'{' || first == u'[') && last == first + 2;
}

QString fm_removeControlCharacter(const QString& self) {
    const auto isControl = [](char32_t c) {
        const auto cat = QChar::category(c);
        return cat == QChar::Other_Control || cat == QChar::Other_Format;
    };
    bool any = false;
    for (char32_t c : self.toUcs4()) {
        if (isControl(c)) {
            any = true;
            break;
        }
    }
    if (!any)
        return self;
    QString out;
    out.reserve(self.size());
    for (char32_t c : self.toUcs4())
        if (!isControl(c))
            out.append(QString::fromUcs4(&c, 1));
    return out;
}

QVariant fm_JSONValue(const QString& self) {
    if (self.isEmpty() || !fm_isJsonString(self))
        return {};
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(fm_removeControlCharacter(self).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return {};
    if (doc.isObject())
        return doc.object().toVariantMap();
    if (doc.isArray())
        return doc.array().toVariantList();
    return {};
}

bool isEqualToUserId(const QString& self, const QVariant& userId) {
    if (self.isNull() || !isText(userId))
        return false;
    const QString other = userId.toString();
    if (other.isEmpty())
        return false;
    return cutAtSlash(self) == cutAtSlash(other);
}

QByteArray fm_base64DataValue(const QString& self) {
    if (self.isEmpty() || self == QLatin1String("(null)"))
        return {};
    return FMData::base64DecodedData(self);
}

QString fm_hexStringFromString(const QString& string) {
    if (string.isEmpty())
        return QStringLiteral("");
    return FMData::fm_stringValue(string.toUtf8());
}

QString fm_decStringFromHexString(const QString& self) {
    QByteArray bytes;
    bytes.reserve(self.size() / 2);
    for (qsizetype i = 0; i + 1 < self.size(); i += 2) {
        const int hi = hexValue(self[i]);
        const int lo = hexValue(self[i + 1]);
        if (hi < 0 || lo < 0)
            return QStringLiteral("");
        bytes.append(char(hi * 16 + lo));
    }
    QString text = initWithUTF8Data(bytes);
    if (text.isNull())
        return QStringLiteral("");
    qDebug().noquote() << text;
    return text;
}

QString initWithUTF8Data(const QByteArray& data) {
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(data);
    if (decoder.hasError())
        return QString();
    return text.isNull() ? QStringLiteral("") : text;
}

bool fm_isEqualToStringIgnoreCase(const QString& self, const QVariant& string) {
    if (self.isNull() || !isText(string))
        return false;
    return self.compare(string.toString(), Qt::CaseInsensitive) == 0;
}

} // namespace FMString
