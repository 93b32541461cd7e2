/*
 * Parses one JSON object or array in a single pass over its bytes, building nested QVariant maps
 * and lists as it goes. One cursor moves forward through the text: value() looks at the next
 * character and hands over to the method for that kind, and objects and arrays call value() again
 * for what they contain. A false from a nested call travels up unchanged, so read() gives either a
 * complete result or nullopt. Short object keys go through a per-thread table, so repeated names
 * share their string data.
 */
#include "storage/FDBJSONReader.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <map>

namespace {

// Object keys seen before, per thread: the field names of stored messages
// repeat in every row. Bounded; longer keys are never kept.
constexpr qsizetype kMaxKeys = 1024;
constexpr qsizetype kMaxKeyBytes = 48;
// Containers open at once, not containers in total: the 64th nested level is still read, the 65th
// is refused. This also bounds the recursion.
constexpr int kMaxDepth = 64;

// The lookup key merely points at the caller's bytes, so a hit allocates nothing. An inserted key
// needs its own copy, because the table outlives the text being parsed. Once the table is full,
// new keys are still returned but no longer remembered.
QString sharedKey(const char* bytes, qsizetype n) {
    if (n > kMaxKeyBytes) return QString::fromUtf8(bytes, n);
    thread_local QHash<QByteArray, QString> keys;
    const QByteArray lookup = QByteArray::fromRawData(bytes, n);
    const auto it = keys.constFind(lookup);
    if (it != keys.constEnd()) return it.value();
    QString key = QString::fromUtf8(bytes, n);
    if (keys.size() < kMaxKeys) keys.insert(QByteArray(bytes, n), key);
    return key;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Its methods return true with p just past what they read. After a false, p and depth are left
// where the parse stopped, so the Reader cannot be used further.
struct Reader {
    const char* p;
    const char* end;
    int depth = 0;

    void space() {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
    }

    // After the opening quote; leaves p past the closing one.
    bool string(QString& out, bool key) {
        const char* start = p;
        while (p < end && *p != '"' && *p != '\\') {
            if (static_cast<unsigned char>(*p) < 0x20) return false;
            ++p;
        }
        // The text ended before a closing quote.
        if (p >= end) return false;
        if (*p == '"') {
            out = key ? sharedKey(start, p - start) : QString::fromUtf8(start, p - start);
            ++p;
            return true;
        }
        // Escapes: the plain runs between them as they are.
        out = QString::fromUtf8(start, p - start);
        while (p < end) {
            const char c = *p;
            if (c == '"') {
                ++p;
                return true;
            }
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                // This run holds at least one character, as c was neither quote, backslash nor
                // control character, so the outer loop always advances.
                const char* run = p;
                while (p < end && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20) ++p;
                out += QString::fromUtf8(run, p - run);
                continue;
            }
            if (++p >= end) return false;
            switch (*p++) {
            case '"': out += QLatin1Char('"'); break;
            case '\\': out += QLatin1Char('\\'); break;
            case '/': out += QLatin1Char('/'); break;
            case 'b': out += QLatin1Char('\b'); break;
            case 'f': out += QLatin1Char('\f'); break;
            case 'n': out += QLatin1Char('\n'); break;
            case 'r': out += QLatin1Char('\r'); break;
            case 't': out += QLatin1Char('\t'); break;
            case 'u': {
                if (end - p < 4) return false;
                int unit = 0;
                for (int i = 0; i < 4; ++i) {
                    const int h = hexValue(p[i]);
                    if (h < 0) return false;
                    unit = unit * 16 + h;
                }
                p += 4;
                if (unit >= 0xD800 && unit <= 0xDFFF) return false; // pairs and lone halves: the document reader
                out += QChar(char16_t(unit));
                break;
            }
            default: return false;
            }
        }
        return false;
    }

    // The syntax is checked by hand before converting, since from_chars alone would also take
    // forms JSON forbids, such as "inf" or "01".
    bool number(QVariant& out) {
        const char* start = p;
        if (p < end && *p == '-') ++p;
        if (p >= end) return false;
        // A leading zero stands alone: of "01" this takes the 0, and the caller then refuses the
        // 1, where it expects a comma or a closing bracket.
        if (*p == '0') {
            ++p;
        } else if (*p >= '1' && *p <= '9') {
            while (p < end && isDigit(*p)) ++p;
        } else {
            return false;
        }
        bool whole = true;
        if (p < end && *p == '.') {
            whole = false;
            ++p;
            if (p >= end || !isDigit(*p)) return false;
            while (p < end && isDigit(*p)) ++p;
        }
        if (p < end && (*p == 'e' || *p == 'E')) {
            whole = false;
            ++p;
            if (p < end && (*p == '+' || *p == '-')) ++p;
            if (p >= end || !isDigit(*p)) return false;
            while (p < end && isDigit(*p)) ++p;
        }
        if (whole) {
            qint64 n = 0;
            const auto [at, ec] = std::from_chars(start, p, n);
            if (ec != std::errc() || at != p) return false; // past 64 bits: the document reader's double
            out = QVariant(qlonglong(n));
            return true;
        }
        double d = 0;
        const auto [at, ec] = std::from_chars(start, p, d);
        if (ec != std::errc() || at != p || !std::isfinite(d)) return false;
        if (std::fpclassify(d) == FP_SUBNORMAL) return false;
        // A whole number written with a fraction or exponent reads as an
        // integer, as the document reader has it; near the edge of 64 bits
        // that is its call.
        if (std::trunc(d) == d) {
            // Below this bound a whole double converts to an integer exactly: 1.5e3 becomes the
            // integer 1500, while 1e16 is refused.
            if (std::fabs(d) >= 9007199254740992.0) return false;
            out = QVariant(qlonglong(d));
            return true;
        }
        out = QVariant(d);
        return true;
    }

    bool literal(const char* word, qsizetype n) {
        // The length is compared first, so the view never reaches past end.
        if (end - p < n || QByteArrayView(p, n) != QByteArrayView(word, n)) return false;
        p += n;
        return true;
    }

    // Expects p on the value's first character; callers skip the white space before it.
    bool value(QVariant& out) {
        if (p >= end) return false;
        switch (*p) {
        case '{': return object(out);
        case '[': return array(out);
        case '"': {
            ++p;
            QString text;
            if (!string(text, false)) return false;
            out = QVariant(std::move(text));
            return true;
        }
        case 't':
            if (!literal("true", 4)) return false;
            out = QVariant(true);
            return true;
        case 'f':
            if (!literal("false", 5)) return false;
            out = QVariant(false);
            return true;
        case 'n':
            if (!literal("null", 4)) return false;
            // A JSON null is a valid QVariant holding nullptr, distinct from a default-constructed
            // one.
            out = QVariant::fromValue(nullptr);
            return true;
        default: return number(out);
        }
    }

    bool object(QVariant& out) {
        if (++depth > kMaxDepth) return false;
        ++p; // '{'
        std::map<QString, QVariant> map; // handed to the QVariantMap whole
        space();
        if (p < end && *p == '}') {
            ++p;
            --depth;
            out = QVariant(QVariantMap());
            return true;
        }
        while (true) {
            if (p >= end || *p != '"') return false;
            ++p;
            QString key;
            if (!string(key, true)) return false;
            space();
            if (p >= end || *p != ':') return false;
            ++p;
            space();
            QVariant v;
            if (!value(v)) return false;
            // Stored objects come with their keys in order: the end is the
            // place to look first.
            const size_t before = map.size();
            map.emplace_hint(map.end(), std::move(key), std::move(v));
            // An insertion that meets an equal key leaves the size as it was: in {"a":1,"a":2} the
            // second "a" keeps it at 1.
            if (map.size() == before) return false; // a repeated key: the document reader's rule
            space();
            if (p >= end) return false;
            if (*p == ',') {
                ++p;
                // The next round insists on a quote, so a comma right before the closing brace is
                // refused.
                space();
                continue;
            }
            if (*p != '}') return false;
            ++p;
            break;
        }
        // Leaving the level gives it back, so siblings do not add up.
        --depth;
        out = QVariant(QVariantMap(std::move(map)));
        return true;
    }

    bool array(QVariant& out) {
        if (++depth > kMaxDepth) return false;
        ++p; // '['
        QVariantList list;
        space();
        if (p < end && *p == ']') {
            ++p;
            --depth;
            out = QVariant(std::move(list));
            return true;
        }
        while (true) {
            QVariant v;
            // After a comma a ']' lands here too and is refused as a number, so [1,] fails.
            if (!value(v)) return false;
            list.append(std::move(v));
            space();
            if (p >= end) return false;
            if (*p == ',') {
                ++p;
                space();
                continue;
            }
            if (*p != ']') return false;
            ++p;
            break;
        }
        --depth;
        out = QVariant(std::move(list));
        return true;
    }
};

} // namespace

std::optional<QVariant> FDBJSONReader::read(QByteArrayView utf8) {
    // Emptiness is tested before front(), which needs a character. Leading white space is refused,
    // trailing white space is not.
    if (utf8.isEmpty() || (utf8.front() != '{' && utf8.front() != '[')) return std::nullopt;
    Reader r{utf8.data(), utf8.data() + utf8.size()};
    QVariant out;
    if (!r.value(out)) return std::nullopt;
    r.space();
    // The text must be used up: {} followed by anything but white space gives nullopt.
    if (r.p != r.end) return std::nullopt;
    return out;
}
