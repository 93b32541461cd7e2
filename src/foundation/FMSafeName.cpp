/*
 * Checks whether a text can serve as one path component, or rewrites it until it can. Check and
 * rewrite go by code points and refuse the same separators and Unicode categories, and the rewrite
 * ends by running the check on its own result.
 */
#include "foundation/FMSafeName.h"

#include <QChar>
#include <QList>

#include <algorithm>

namespace FMSafeName {

namespace {

bool looksLikeSeparator(char32_t c) {
    switch (c) {
    case U'/':
    case U'\\':
    case 0x2215: // division slash
    case 0x2044: // fraction slash
    case 0xFF0F: // fullwidth solidus
    case 0xFF3C: // fullwidth reverse solidus
    case 0x29F8: // big solidus
    case 0x29F9: // big reverse solidus
        return true;
    default:
        return false;
    }
}

} // namespace

bool isSafeFileName(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
    // Counted in UTF-8 bytes, not characters: 128 times "é" is 256 bytes and is refused.
    if (name.toUtf8().size() > 255) return false;
    for (char32_t c : name.toUcs4()) {
        if (looksLikeSeparator(c)) return false;
        const QChar::Category cat = QChar::category(c);
        // Cc: NUL, line breaks, escapes; Cf: bidirectional overrides and other
        // invisible formatting; Cs/Cn: broken or unassigned code points.
        if (cat == QChar::Other_Control || cat == QChar::Other_Format || cat == QChar::Other_Surrogate ||
            cat == QChar::Other_NotAssigned)
            return false;
    }
    return true;
}

QString sanitizedFileName(const QString& name, const QString& fallback) {
    QString out;
    for (char32_t c : name.toUcs4()) {
        const QChar::Category cat = QChar::category(c);
        const bool bad = looksLikeSeparator(c) || cat == QChar::Other_Control || cat == QChar::Other_Format ||
                         cat == QChar::Other_Surrogate || cat == QChar::Other_NotAssigned;
        out += bad ? QStringLiteral("_") : QString::fromUcs4(&c, 1);
    }
    // Trimming comes before the dots go, so that " .name" cannot keep its dot behind a space.
    // "../a" has become ".._a" by now and ends as "_a".
    out = out.trimmed();
    while (out.startsWith(QLatin1Char('.'))) out.remove(0, 1); // no hidden file, no "." or ".."
    while (out.toUtf8().size() > 255) out.chop(1);
    if (isSafeFileName(out)) return out;
    return isSafeFileName(fallback) ? fallback : QString();
}

QString lastComponentOfPath(const QString& pathOrName) {
    // lastIndexOf gives -1 for no match, so a name without separators is cut at 0 and stays whole.
    const qsizetype cut = std::max(pathOrName.lastIndexOf(QLatin1Char('/')), pathOrName.lastIndexOf(QLatin1Char('\\')));
    return pathOrName.mid(cut + 1);
}

// Cutting must come first: rewriting "a/b" first would give "a_b" instead of "b".
QString lastSafeComponent(const QString& pathOrName) { return sanitizedFileName(lastComponentOfPath(pathOrName), QString()); }

} // namespace FMSafeName
