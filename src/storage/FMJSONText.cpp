/*
 * Turns a QVariant tree into compact JSON text by recursion, appending to a single output string.
 * Both public functions go through write, which picks the JSON form from the variant's stored
 * type, sends texts and map keys to writeString and floating values to writeDouble. Nothing is
 * kept between calls.
 */
#include "storage/FMJSONText.h"

#include <QLocale>
#include <charconv>
#include <QStringList>
#include <cmath>
#include <limits>

namespace {

// Copies the run since the last escaped character, then the escape, and moves start past it. For
// a"b the loop copies a, writes \" and leaves start at 2, so the append after the loop adds b. A
// null text comes out as an empty pair of quotes, not as null.
void writeString(QString& out, const QString& s) {
    out += QLatin1Char('"');
    // Runs of characters that need no escape are copied whole.
    const QChar* data = s.constData();
    const qsizetype n = s.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = data[i].unicode();
        if (u >= 0x20 && u != u'"' && u != u'\\') continue;
        out.append(data + start, i - start);
        start = i + 1;
        switch (u) {
        case u'"': out += QLatin1String("\\\""); break;
        case u'\\': out += QLatin1String("\\\\"); break;
        case u'\b': out += QLatin1String("\\b"); break;
        case u'\f': out += QLatin1String("\\f"); break;
        case u'\n': out += QLatin1String("\\n"); break;
        case u'\r': out += QLatin1String("\\r"); break;
        case u'\t': out += QLatin1String("\\t"); break;
        default: out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
        }
    }
    out.append(data + start, n - start);
    out += QLatin1Char('"');
}

void writeDouble(QString& out, double d) {
    // JSON has no form for NaN or infinity.
    if (!std::isfinite(d)) {
        out += QLatin1String("null");
        return;
    }
    out += QString::number(d, 'g', QLocale::FloatingPointShortest);
}

void write(QString& out, const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        out += QLatin1String("null");
        return;
    case QMetaType::Bool:
        out += v.toBool() ? QLatin1String("true") : QLatin1String("false");
        return;
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::Long:
    case QMetaType::Short: case QMetaType::UShort: case QMetaType::ULong: case QMetaType::Char:
    case QMetaType::SChar: case QMetaType::UChar: {
        // Digits straight into the text (a number of its own per value cost an allocation).
        char digits[24];
        // The longest value, -9223372036854775808, takes 20 characters, so the buffer is large
        // enough. to_chars adds no terminating zero, hence the length taken from its end pointer.
        const auto end = std::to_chars(digits, digits + sizeof digits, v.toLongLong()).ptr;
        out += QLatin1StringView(digits, end - digits);
        return;
    }
    case QMetaType::ULongLong: {
        const qulonglong u = v.toULongLong();
        // Above 9223372036854775807 the number is written as a double and may lose digits:
        // 18446744073709551615 becomes 1.8446744073709552e+19.
        if (u > qulonglong(std::numeric_limits<qint64>::max())) writeDouble(out, double(u));
        else out += QString::number(u);
        return;
    }
    case QMetaType::Double: case QMetaType::Float:
        writeDouble(out, v.toDouble());
        return;
    case QMetaType::QString:
        writeString(out, v.toString());
        return;
    case QMetaType::QVariantMap: {
        const QVariantMap m = v.toMap();
        out += QLatin1Char('{');
        bool first = true;
        // QVariantMap iterates in key order, so equal maps give equal text.
        for (auto it = m.constBegin(); it != m.constEnd(); ++it) {
            if (!first) out += QLatin1Char(',');
            first = false;
            writeString(out, it.key());
            out += QLatin1Char(':');
            write(out, it.value());
        }
        out += QLatin1Char('}');
        return;
    }
    case QMetaType::QVariantList: case QMetaType::QStringList: {
        const QVariantList l = v.toList();
        out += QLatin1Char('[');
        for (qsizetype i = 0; i < l.size(); ++i) {
            if (i) out += QLatin1Char(',');
            write(out, l.at(i));
        }
        out += QLatin1Char(']');
        return;
    }
    // Other types become quoted text if QVariant can convert them, otherwise null, so the
    // enclosing map or list stays well formed.
    default:
        if (v.canConvert<QString>()) writeString(out, v.toString());
        else out += QLatin1String("null");
    }
}

} // namespace

QString FMJSONText::compact(const QVariant& value) {
    QString out;
    out.reserve(1024);
    write(out, value);
    return out;
}

void FMJSONText::append(QString& out, const QVariant& value) {
    write(out, value);
}
