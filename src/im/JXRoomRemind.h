#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <memory>

class JXMessageObject;
class FMUserModel;
class FMRoomReminders;

// An in-memory note to the open chat window about a received group control
// message, posted as "xmppRoomNotifaction" before the message is stored.
// Never stored.
class JXRoomRemind {
public:
    QString _tableName = QStringLiteral("roomRemind");
    bool isGroup = false;
    QString userId;
    QString objectId;        // the group's jid
    QDateTime time;
    QVariant type;
    QString roomId;          // the message's fileName: the group's room id
    QString fromUserName;
    QString toUserId;
    QString toUserName;
    QString content;
    QString fromUserId;
    QVariant fileSize;
    QString other;

    void fromObject(const JXMessageObject& msg);
    // Posts "xmppRoomNotifaction" with this reminder, synchronously.
    void notify() const;

    // For a dissolved-group reminder (903): the group's row with groupStatus 2
    // set in memory, or null (another type, or no row).
    std::shared_ptr<FMUserModel> dissolvedGroup() const;

    // What the message store calls for every received group control message
    // (builds the reminder and posts it); the application wires it as the
    // store's FMRoomReminders.
    static FMRoomReminders& reminders();
};

Q_DECLARE_METATYPE(std::shared_ptr<JXRoomRemind>)
