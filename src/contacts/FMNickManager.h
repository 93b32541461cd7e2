#pragma once

#include "foundation/FMSingleton.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class FMDisplayNames;
class FMUserModel;

// The name the signed-in user sees for a person: remark or nickname one to
// one; inside a group the group remark, own remark or group card that fits
// the viewer's role; "*" for a hiding person; the own nickname for oneself.
// Holds the rows of table "friend" it was asked for (each read when first
// needed after a list change; the whole table only for userList(); a group's
// members when first asked for) and a cache of resolved names. It follows
// the commits: what the store announces reaches it once kept, and what it
// read or resolved while a transaction was open goes when that is rolled
// back (the names when it settles either way: they may rest on rows the
// transaction changed). Main thread only.
class FMNickManager : public FMSingleton {
    Q_GADGET
    FM_ACCOUNT_SINGLETON(FMNickManager)
public:
    using User = std::shared_ptr<FMUserModel>;

    // The display name, or nothing when nothing is known. Cached.
    static std::optional<QString> getShowNickName(const QString& userId, const std::optional<QString>& roomJid);
    // The same by the group's room id.
    static std::optional<QString> getShowNickNameRoomId(const QString& userId, const QString& roomId);
    // The name inserted when the user is mentioned in the group; empty when unknown.
    static QString getAtShowNickName(const QString& userId, const QString& roomId);
    // Drops the cached names of every key that begins with the user id.
    static void setNeedUpdateNick(const QString& userId);
    // The names as the store and the contact records ask for them; the
    // application wires it as their FMDisplayNames.
    static FMDisplayNames& displayNames();

    void readFriendList();

    const QList<User>& userList();
    const QHash<QString, QString>& isGetDict() const { return m_isGetDict; }
    void setIsGetDict(const QHash<QString, QString>& dict) { m_isGetDict = dict; }
    // The members of a group record (read on first need).
    QList<User> memberList(const User& group);

private:
    FMNickManager();
    void bindActions();
    User firstWith(const QString& userId);
    User firstWithRoomId(const QString& roomId);
    // The first stored row whose column holds the value, in list order.
    static User readFirst(const QString& column, const QString& value);
    void forgetRows();
    void rereadMembers(const User& group);
    // What is about to be kept was read inside the calling thread's open
    // transaction (a name under `nameKey`): forgotten as it settles.
    void keptInTransaction(const QString& nameKey = QString());
    void remember(const QString& nameKey, const QString& name);

    QList<User> m_userList;
    QHash<QString, User> m_byId;     // rows asked for (none found: null)
    QHash<QString, User> m_byRoomId;
    bool m_stale = true; // m_userList is read on first need
    QHash<const FMUserModel*, QList<User>> m_members;
    QHash<QString, QString> m_isGetDict;
    // The transaction level whose settling forgets what was read in it, and
    // the names resolved meanwhile.
    quint64 m_watchedLevel = 0;
    QStringList m_namesInTransaction;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    QObject m_context;   // ends the subscriptions with the manager
};
