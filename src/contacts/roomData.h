#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

// The earlier model of a group member, with a table of its own per group
// ("member_<room id>"). Kept so that what such a table holds stays readable;
// groups are otherwise the rows of "friend" and their "GroupMember_" tables.
// Every value is bound; the table name comes from FDBTableName.
class memberData {
public:
    int sub = 0;
    int offlineNoPushMsg = 0;
    double active = 0;
    double talkTime = 0;
    std::optional<int> role; // 3 when inserted without one
    double createTime = 0;
    double updateTime = 0;
    qint64 userId = 0;
    QString userNickName;
    QString roomId;
    QString userName;
    QString cardName;
    QString idStr;

    void getDataFromDict(const QVariantMap& dict);

    // The member table of the room (created when missing); the empty text for
    // a room id that cannot name a table.
    static QString checkTableCreatedInDb(const QString& roomId);
    // Inserts a member not stored yet (an existing row is left alone).
    bool insert();
    bool update();
    bool remove();

    using List = QList<std::shared_ptr<memberData>>;
    static List fetchAllMembers(const QString& roomId);
    // Without the signed-in account, by card name; or everyone by role and age.
    static List fetchAllMembers(const QString& roomId, bool sortByName);
    std::shared_ptr<memberData> searchMemberByName(const QString& cardName) const;
    // Members whose user name or card name contains the text.
    static List searchMemberByFilter(const QString& filter, const QString& roomId);
    // Runs a query on the room's table; nothing when no row matches.
    static std::optional<List> doFetch(const QString& sql, const QVariantList& values, const QString& roomId);
};

// The earlier model of a group as the older room requests describe it.
class roomData {
public:
    bool showRead = false;
    bool isLook = false;
    int countryId = 0, provinceId = 0, cityId = 0, areaId = 0, category = 0, maxCount = 0;
    QString name;
    QString desc;
    double longitude = 0, latitude = 0;
    qint64 curCount = 0;
    double createTime = 0, updateTime = 0;
    qint64 updateUserId = 0;
    QString roomId;
    QString subject;
    qint64 userId = 0; // the creator
    QString userNickName;
    QString note; // the notice
    QString roomJid;
    memberData::List members;

    qint64 getCurCount() const { return curCount; }
    void getDataFromDict(const QVariantMap& dict);
    // Replaces the members from dictionaries and stores each.
    void setMembers(const QVariantList& dicts);
    QVariantMap toDictionary() const;
    QString roomDataToNSString() const;
    bool isMember(qint64 userId) const;
    std::shared_ptr<memberData> getMember(qint64 userId) const;
    // The signed-in account's name in the room.
    QString getNickNameInRoom() const;
    void setNickNameForUser(const std::shared_ptr<memberData>& user);

    // The pieces of a group's avatar: five places, filled in member order
    // with the thumbnail addresses of stored members whose ids are at least
    // kFirstUserId, the rest kUserHeadImage. Shown over kGroupHeadImage
    // until they arrive.
    static constexpr qint64 kFirstUserId = 10000000;
    static constexpr int kPieces = 5;
    static constexpr const char* kGroupHeadImage = "default_group_head";
    static constexpr const char* kUserHeadImage = "userhead";
    static QStringList roomHeadImageRoomId(const QString& roomId);
    QStringList roomHeadImage() const { return roomHeadImageRoomId(roomId); }
};
