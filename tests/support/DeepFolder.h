#pragma once

// Folders deeper than the usual: a path of a given length in bytes, for
// limits that count a path's bytes.

#include <QString>

#include <algorithm>

namespace quibtest {

// `base` followed by "/ddd…" steps (none longer than a name may be) making
// `length` bytes in all; `base` itself when it is that long already.
inline QString deepFolder(const QString& base, int length) {
    QString out = base;
    while (out.toUtf8().size() < length) {
        const int left = length - int(out.toUtf8().size());
        int step = std::min(200, left - 1);
        if (left - 1 - step == 1) --step; // never a lone "/" last
        out += QLatin1Char('/') + QString(step, QLatin1Char('d'));
    }
    return out;
}

} // namespace quibtest
