/*
 * Formats numbers for the locale, tests their sign and turns loose values into numbers. The type
 * predicates sort a QVariant into signed, unsigned or floating, so that each kind is read through
 * a conversion that fits it. The three sign tests share signOf, while fm_numberObject does its own
 * sorting by type and also reads text.
 */
#include "foundation/FMNumber.h"

#include <QRegularExpression>

#include <unicode/decimfmt.h>
#include <unicode/fmtable.h>
#include <unicode/numfmt.h>

#include <cmath>
#include <memory>

namespace {

bool isIntegral(int id) {
    switch (id) {
    case QMetaType::Int: case QMetaType::LongLong: case QMetaType::Short: case QMetaType::Long:
    case QMetaType::Char: case QMetaType::SChar: case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

bool isUnsigned(int id) {
    switch (id) {
    case QMetaType::UInt: case QMetaType::ULongLong: case QMetaType::UShort: case QMetaType::ULong:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

bool isFloating(int id) { return id == QMetaType::Double || id == QMetaType::Float; }

// -1, 0 or 1, or 2 when the value is not a number.
int signOf(const QVariant& v) {
    const int id = v.metaType().id();
    if (isIntegral(id)) {
        const qlonglong x = v.toLongLong();
        return x < 0 ? -1 : x > 0 ? 1 : 0;
    }
    if (isUnsigned(id))
        return v.toULongLong() > 0 ? 1 : 0;
    if (isFloating(id)) {
        const double d = v.toDouble();
        // NaN fails both comparisons below and would otherwise come out as zero.
        if (std::isnan(d))
            return 2;
        return d < 0 ? -1 : d > 0 ? 1 : 0;
    }
    if (id == QMetaType::QString) {
        // Takes "5.", ".5" and "-1e3", but not a lone "." or an empty text. The groups are the
        // sign, the mantissa and the exponent.
        static const QRegularExpression decimal(
            QStringLiteral("^\\s*([+-]?)(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?\\s*$"));
        const auto m = decimal.match(v.toString());
        if (!m.hasMatch())
            return 2;
        const QString mantissa = m.captured(2);
        // The sign is read from the digits without converting to double: one nonzero mantissa
        // digit settles it, whatever the exponent. So "1e-400" is positive, though a double would
        // underflow to 0, and "-0.00e5" is zero.
        const bool nonZero = std::any_of(mantissa.begin(), mantissa.end(),
                                         [](QChar c) { return c >= u'1' && c <= u'9'; });
        if (!nonZero)
            return 0;
        return m.captured(1) == u"-" ? -1 : 1;
    }
    return 2;
}

} // namespace

namespace FMNumber {

QString fm_stringValueMaxFractionDigits(const QVariant& self, quint64 maxFractionDigits) {
    const int id = self.metaType().id();
    // Text is refused here, even numeric text that the sign tests accept.
    if (!isIntegral(id) && !isUnsigned(id) && !isFloating(id))
        return {};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(
        icu::NumberFormat::createInstance(icu::Locale::getDefault(), UNUM_DECIMAL, status));
    if (U_FAILURE(status) || !format)
        return {};
    // Capped before the cast, since a huge quint64 would not fit an int.
    format->setMaximumFractionDigits(int(qMin<quint64>(maxFractionDigits, 340)));
    icu::UnicodeString out;
    if (isIntegral(id)) {
        format->format(int64_t(self.toLongLong()), out);
    } else if (isUnsigned(id)) {
        // Passed to ICU as decimal digits, because values above 9223372036854775807 do not fit the
        // int64_t overload and a double would lose digits.
        const QByteArray digits = QByteArray::number(self.toULongLong());
        icu::Formattable value(icu::StringPiece(digits.constData(), int32_t(digits.size())), status);
        if (U_FAILURE(status))
            return {};
        format->format(value, out, status);
        if (U_FAILURE(status))
            return {};
    } else {
        format->format(self.toDouble(), out);
    }
    return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}

QString fm_stringValue(const QVariant& self) { return fm_stringValueMaxFractionDigits(self, 8); }

} // namespace FMNumber

namespace FMDecimalNumber {

bool fm_isPlus(const QVariant& self) { return signOf(self) == 1; }
bool fm_isMinus(const QVariant& self) { return signOf(self) == -1; }
bool fm_isZero(const QVariant& self) { return signOf(self) == 0; }

} // namespace FMDecimalNumber

namespace FMNumber {

QVariant fm_numberObject(const QVariant& value) {
    if (!value.isValid()) return {};
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Long: case QMetaType::ULong: case QMetaType::Short: case QMetaType::UShort:
        return QVariant(value.toLongLong());
    case QMetaType::Double: case QMetaType::Float: {
        const double d = value.toDouble();
        // Below 2^53 a whole double converts exactly: 3.0 becomes 3, while 2.5 and 1e16 stay
        // doubles. Infinity and NaN fail the test too, so they never reach the integer cast.
        if (std::floor(d) == d && std::fabs(d) < 9.007199254740992e15) return QVariant(static_cast<qlonglong>(d));
        return QVariant(d);
    }
    case QMetaType::QString: {
        const QString s = value.toString().trimmed();
        bool ok = false;
        // Integer parsing comes first so that long ids keep every digit: "9007199254740993" would
        // be rounded as a double. Text such as "3.0" fails here and becomes the double 3.0, not an
        // integer; empty text fails both and gives an invalid value.
        const qlonglong ll = s.toLongLong(&ok);
        if (ok) return QVariant(ll);
        const double d = s.toDouble(&ok);
        return ok ? QVariant(d) : QVariant();
    }
    default:
        return {};
    }
}

} // namespace FMNumber
