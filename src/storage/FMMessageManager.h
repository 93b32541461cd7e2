#pragma once

#include "foundation/FMSingleton.h"
#include "storage/FMAttributedString.h"

#include <QString>

class JXMessageObject;
class FMUserModel;
class JXUserObject;

// Message utilities around the store. This part holds the one-line previews
// of messages (conversation list, quote bar, reply cell, recall notice lines).
class FMMessageManager : public FMSingleton {
    Q_GADGET
    FM_SINGLETON(FMMessageManager)
public:
    // Types that can be burnt after reading: 1, 2, 3, 6 and 94.
    static bool isReadDelMsgType(qint64 type);

    // The preview of a message: names resolved, every event known. Empty
    // for a message without a type; the content for types without a rule.
    static QString getLastContent(const JXMessageObject& msg);
    // The preview with "name:" in front of other members' group messages;
    // empty when the preview is.
    static QString getNickAndLastContent(const JXMessageObject& msg);
    // The styled preview with the mention marker of the conversation row
    // (atType: 3 me, 2 everybody, 1 a followed member).
    static FMAttributedString getNickAndLastContentAttributedString(const JXMessageObject& msg, int atType);
    static FMAttributedString getNickAndLastContentAttributedString(const JXMessageObject& msg,
                                                                    const FMUserModel& user);
    static FMAttributedString getNickAndLastContentAttributedString(const JXMessageObject& msg,
                                                                    const JXUserObject& user);

private:
    FMMessageManager() = default;
};
