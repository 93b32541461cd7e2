#pragma once

#include "api/FMAPIRequest.h"
#include "foundation/FMWiring.h"
#include "storage/FMUserModel.h"

#include <QString>
#include <QStringList>
#include <QVariant>

// What the group endpoints need of the IM session: entering a new group's
// room and leaving a group's room. The session implements it over the IM
// connection's room pool; the fallback does nothing.
class FMGroupRooms {
public:
    virtual ~FMGroupRooms() = default;
    // Joins the room of the jid (a room just made).
    virtual void joinRoom(const QString& jid, const QString& title);
    // Leaves the room of the jid and forgets it.
    virtual void leaveRoom(const QString& jid);

    static FMGroupRooms& fallback();
};

using FMGroupRoomLink = FMWired<FMGroupRooms>;

// Base of the group endpoints. Each run's completion is called after the
// endpoint has written the local store and sent its signals.
class FMGroupAPIRequest : public FMAPIRequest {
    Q_GADGET
    FM_MODEL(FMGroupAPIRequest)
public:
    // Helpers shared by the group endpoints ------------------------------------
    // An id as the server sends it: a text, or a number as its decimal text.
    static QString idText(const QVariant& value);
    // The "resultCode" of a reply dictionary (0 when there is none).
    static qint64 resultCode(const QVariant& reply);
    // The first group row of table "friend" with this server room id.
    static std::shared_ptr<FMUserModel> groupRowByRoomId(const QString& roomId);
    // The signed-in account's id.
    static QString myUserId();

protected:
    // Ends the run as a success: the completion.
    void finishSuccess(const QVariant& data);
};
