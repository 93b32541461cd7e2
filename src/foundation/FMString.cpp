/*
 * Free functions that parse, compare, cut, convert and generate texts and report bad input through
 * the return value. A null QString and an empty one are different answers, which is why several
 * returns build "" explicitly. Arguments of type QVariant pass a type test before they are
 * converted. Date parsing and transliteration go through ICU, and the transliterator, one per
 * thread, is the one object kept here between calls.
 */
#include "foundation/FMString.h"
#include "foundation/FMLog.h"

#include "foundation/FMData.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRandomGenerator>
#include <QStringDecoder>

#include <unicode/smpdtfmt.h>
#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <limits>
#include <memory>

namespace FMString {

namespace {

// Tests the stored type, because toString() would also turn a number such as 10086 into a text.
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
    // In Unicode each closing bracket lies two above its opening one: "{" is 123 and "}" 125, "["
    // is 91 and "]" 93. The content is not looked at, so "{x}" passes here and fails only in the
    // parser.
    return (first == u'{' || first == u'[') && last == first + 2;
}

QString fm_removeControlCharacter(const QString& self) {
    const auto isControl = [](char32_t c) {
        const auto cat = QChar::category(c);
        return cat == QChar::Other_Control || cat == QChar::Other_Format;
    };
    // A first pass only searches, so that a text with nothing to remove is returned as it is,
    // without building a second one.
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
    // The removal also reaches into string values: a raw tab or a zero-width joiner there is lost,
    // while an escaped \n, being a backslash and a letter, stays. The framing was tested before
    // the removal, so a text that starts with a line break has already been turned away.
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
    // Both sides are cut, so "10086/mac" also equals "10086/win".
    return cutAtSlash(self) == cutAtSlash(other);
}

QByteArray fm_base64DataValue(const QString& self) {
    // The letters "null" are four valid Base64 characters that stand for three bytes, so this text
    // has to be caught before decoding.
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
    // "4a4b5" gives the pairs 4a and 4b, that is 74 and 75 or "JK"; at i = 4 no partner is left
    // and the loop ends.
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
    qCDebug(lcFoundation).noquote() << text;
    return text;
}

QString initWithUTF8Data(const QByteArray& data) {
    // Stateless makes a sequence that breaks off at the end of the data an error, instead of
    // leaving it to wait for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(data);
    if (decoder.hasError())
        return QString();
    // Null is reserved for invalid bytes, so an empty result has to be made non-null for callers
    // that test isNull().
    return text.isNull() ? QStringLiteral("") : text;
}

bool fm_isEqualToStringIgnoreCase(const QString& self, const QVariant& string) {
    if (self.isNull() || !isText(string))
        return false;
    return self.compare(string.toString(), Qt::CaseInsensitive) == 0;
}

} // namespace FMString

namespace FMString {

namespace {

// QString and UnicodeString both hold UTF-16, so code units are copied without conversion and
// lengths and positions mean the same on both sides.
icu::UnicodeString toIcu(const QString& s) {
    return icu::UnicodeString(reinterpret_cast<const UChar*>(s.utf16()), int32_t(s.size()));
}

QString fromIcu(const icu::UnicodeString& s) {
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

// The leading decimal digits of a version part, saturating; 0 without digits.
qint64 leadingInteger(const QString& part) {
    qint64 value = 0;
    for (QChar c : part) {
        if (c < u'0' || c > u'9')
            break;
        const int d = c.unicode() - u'0';
        // Tested before multiplying, since signed overflow is undefined. With value
        // 922337203685477580 a digit 7 still fits and gives exactly the maximum, while a digit 8
        // saturates.
        if (value > (std::numeric_limits<qint64>::max() - d) / 10)
            return std::numeric_limits<qint64>::max();
        value = value * 10 + d;
    }
    return value;
}

// Cut position adjusted so that a surrogate pair is never split.
qsizetype safeCut(const QString& s, qsizetype cut) {
    // For "a" followed by an emoji, a cut at 2 would fall between the two halves of the emoji and
    // moves back to 1.
    if (cut > 0 && cut < s.size() && s[cut - 1].isHighSurrogate() && s[cut].isLowSurrogate())
        return cut - 1;
    return cut;
}

QString randomString(int n, char base, quint32 modulo) {
    if (n <= 0)
        return QStringLiteral("");
    QString out;
    out.reserve(n);
    auto* rng = QRandomGenerator::system();
    // Base 'a' with modulo 26 gives 'a' + 0 to 'a' + 25, that is a to z.
    for (int i = 0; i < n; ++i)
        out.append(QChar(base + rng->generate() % modulo));
    return out;
}

} // namespace

bool fm_isLatestCurrentVesion(const QVariant& current, const QVariant& serverVersion) {
    if (!isText(current) || !isText(serverVersion))
        return true;
    const QString a = current.toString();
    const QString b = serverVersion.toString();
    if (a.isEmpty() || b.isEmpty())
        return true;
    const QStringList pa = a.split(u'.');
    const QStringList pb = b.split(u'.');
    // The first part that differs decides. For 1.9 against 1.10 the second parts compare as 9 <
    // 10, where a text comparison would put "9" after "10".
    for (qsizetype i = 0; i < qMax(pa.size(), pb.size()); ++i) {
        const qint64 x = i < pa.size() ? leadingInteger(pa[i]) : 0;
        const qint64 y = i < pb.size() ? leadingInteger(pb[i]) : 0;
        if (x < y)
            return false;
        if (x > y)
            return true;
    }
    return true;
}

bool fm_isNumber(const QString& self) {
    if (self.isNull())
        return false;
    // An explicit range, because QChar::isDigit() would also accept the digits of other scripts.
    // Signs and decimal points fail too.
    for (QChar c : self)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

QDateTime fm_dateValueFormat(const QString& self, const QString& format) {
    if (self.isEmpty() || format.isEmpty())
        return {};
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat formatter(toIcu(format), icu::Locale::getDefault(), status);
    if (U_FAILURE(status))
        return {};
    // Lenient parsing would roll 31 February over into March instead of failing.
    formatter.setLenient(false);
    const icu::UnicodeString text = toIcu(self);
    icu::ParsePosition position(0);
    const UDate date = formatter.parse(text, position);
    // parse() is content with a matching beginning: "2024-01-02x" under "yyyy-MM-dd" stops at 10
    // of 11. Comparing the end position turns such a text away.
    if (position.getErrorIndex() >= 0 || position.getIndex() != text.length())
        return {};
    return QDateTime::fromMSecsSinceEpoch(qint64(date));
}

QStringList fm_componentsSeparatedByString(const QString& self, const QString& separator) {
    if (self.isEmpty())
        return {};
    // QString::split with an empty separator would cut between all characters; here the text stays
    // in one piece.
    if (separator.isEmpty())
        return {self};
    return self.split(separator, Qt::KeepEmptyParts);
}

QString getRandomNumberString(int n) { return randomString(n, '0', 10); }
QString getRandomLettersString(int n) { return randomString(n, 'a', 26); }
QString getRandomString(int n) { return getRandomNumberString(n); }

// This is not the UTF-8 length: a Chinese character of one code unit counts 2 here and 3 in UTF-8.
// An emoji made of a surrogate pair counts 4.
qsizetype fm_byteLength(const QString& self) {
    qsizetype n = 0;
    for (QChar c : self)
        n += c.unicode() < 128 ? 1 : 2;
    return n;
}

QString fm_substringToIndex(const QString& self, qsizetype index) {
    if (self.isNull())
        return {};
    // A negative index becomes 0 and gives an empty text.
    const qsizetype cut = qBound<qsizetype>(0, index, self.size());
    return self.left(safeCut(self, cut));
}

QString fm_substringToByteIndex(const QString& self, qsizetype byteIndex) {
    if (self.isNull())
        return {};
    qsizetype bytes = 0;
    qsizetype cut = 0;
    for (; cut < self.size(); ++cut) {
        const qsizetype w = self[cut].unicode() < 128 ? 1 : 2;
        // With "a中b" and a limit of 2, "a" brings the sum to 1 and "中" would bring it to 3, so the
        // cut stays at 1. With a limit of 4 the whole text fits.
        if (bytes + w > byteIndex)
            break;
        bytes += w;
    }
    // The first half of a surrogate pair can fit the limit when the second does not; the cut then
    // moves back before the pair.
    return self.left(safeCut(self, cut));
}

QString fm_pinyinValue(const QString& self) {
    if (self.isEmpty())
        return self.isNull() ? QString() : QStringLiteral("");
    // A transliterator is costly to build and not safe to share between
    // threads: one per thread.
    thread_local std::unique_ptr<icu::Transliterator> transliterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        // The steps build on each other: "中" becomes "zhōng", NFD splits "ō" into "o" and a
        // combining mark, the mark is removed, and NFC recomposes what is left, giving "zhong".
        std::unique_ptr<icu::Transliterator> t(icu::Transliterator::createInstance(
            "Any-Latin; NFD; [:Nonspacing Mark:] Remove; NFC", UTRANS_FORWARD, status));
        if (U_FAILURE(status))
            t.reset();
        return t;
    }();
    // The initializer runs once per thread, so after a failed creation every later call on that
    // thread returns its text unchanged.
    if (!transliterator)
        return self;
    icu::UnicodeString text = toIcu(self);
    transliterator->transliterate(text);
    QString out = fromIcu(text);
    // Apostrophes of the source text go as well: "it's" becomes "its".
    out.remove(u'\'');
    return out;
}

qint64 fm_hashCodeValue(const QString& self) {
    // Unsigned, because its overflow wraps by definition. "ab" gives 97 * 31 + 98 = 3105.
    quint32 h = 0;
    for (QChar c : self)
        h = h * 31u + c.unicode();
    // Going through qint32 makes values from 2^31 upwards negative: 4294967295 is returned as -1.
    return qint64(qint32(h));
}

} // namespace FMString

namespace FMMutableString {

void fm_appendString(QString& self, const QVariant& string) {
    // A number is left out rather than appended as its digits.
    if (string.metaType().id() == QMetaType::QString)
        self.append(string.toString());
}

} // namespace FMMutableString
