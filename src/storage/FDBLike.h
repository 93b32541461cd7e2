#pragma once

#include <QString>

// Searches "containing this text" with LIKE and a bound pattern: the
// statement says "... LIKE ? ESCAPE '\'" and binds containsPattern(text), so
// "%" and "_" typed by the user match only themselves.
namespace FDBLike {

inline QString containsPattern(const QString& text) {
    QString escaped;
    escaped.reserve(text.size() + 4);
    escaped += QLatin1Char('%');
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_')) escaped += QLatin1Char('\\');
        escaped += c;
    }
    escaped += QLatin1Char('%');
    return escaped;
}

} // namespace FDBLike
