/*
 * Checks ids before they become table names, quotes identifiers for SQL and recognises columns
 * that hold secrets by how their names end.
 */
#include "storage/FDBTableName.h"

bool FDBTableName::isValidSuffix(const QString& id) {
    if (id.isEmpty() || id.size() > 128) return false;
    for (const QChar c : id) {
        // Compared as UTF-16 units against ASCII ranges, so accented letters and surrogate pairs
        // are refused.
        const ushort u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                        u == '_' || u == '-' || u == '.' || u == '@';
        if (!ok) return false;
    }
    return true;
}

QString FDBTableName::tableName(const QString& prefix, const QString& id) {
    if (!isValidSuffix(id)) return {};
    return prefix + id;
}

QString FDBTableName::quoted(const QString& identifier) {
    if (identifier.isEmpty()) return {};
    QString out;
    out.reserve(identifier.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : identifier) {
        // An inner quote is written twice: a"b becomes "a""b".
        if (c == QLatin1Char('"')) out += QLatin1Char('"');
        if (c.unicode() == 0) continue; // a NUL would cut the statement text
        out += c;
    }
    out += QLatin1Char('"');
    return out;
}

bool FDBTableName::isSecretColumn(const QString& name) {
    // The tails below are lower case, so "payPassword" matches as "paypassword", while
    // "isPayPassword" leaves at the "is" test.
    const QString n = name.toLower();
    if (n.startsWith(QLatin1String("is"))) return false;
    for (const char* tail : {"password", "pwd", "token", "secret", "privatekey"})
        if (n.endsWith(QLatin1String(tail))) return true;
    return false;
}
