#pragma once

#include <QString>

// The one place where table names are made from ids and written into SQL.
//
// Per-conversation and per-group tables are named after ids that arrive from
// the network ("msg_" + peer or room id, "GroupMember_" + room id,
// "SharedFile_" + room id). Such an id is accepted only when it can be a
// table-name suffix (letters, digits and "_", "-", ".", "@", at most 128
// characters); anything else gives the empty name, which every storage call
// answers with false / nothing. Every table or column name put into a statement
// goes through quoted(), so even a name that slipped past the check cannot
// end the identifier and change the statement.
class FDBTableName {
public:
    static bool isValidSuffix(const QString& id);

    // prefix + id, or the empty text when the id is refused.
    static QString tableName(const QString& prefix, const QString& id);
    static QString messageTable(const QString& sessionId) { return tableName(QStringLiteral("msg_"), sessionId); }
    static QString groupMemberTable(const QString& roomId) { return tableName(QStringLiteral("GroupMember_"), roomId); }
    static QString sharedFileTable(const QString& roomId) { return tableName(QStringLiteral("SharedFile_"), roomId); }

    // "name" with every double quote doubled: an SQL identifier that is
    // always exactly this one name. The empty text for an empty name.
    static QString quoted(const QString& identifier);

    // A column named like a secret (…password, …pwd, …token, …secret,
    // …privateKey; not an "is…" flag). The mappers never write one: secrets
    // live in the keychain, and a record that carries one still stores none.
    static bool isSecretColumn(const QString& name);
};
