#pragma once

#include "foundation/FMSingleton.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>

class JXMessageObject;
class FMUserModel;

// Message utilities around the store. This part holds the one-line previews
// of messages (conversation list, quote bar, reply cell, recall notice lines).
class FMMessageManager : public FMSingleton {
    Q_GADGET
    FM_ACCOUNT_SINGLETON(FMMessageManager)
public:
    // Types that can be burnt after reading: 1, 2, 3, 6 and 94.
    static bool isReadDelMsgType(qint64 type);

    // The preview of a message: names resolved, every event known. Empty
    // for a message without a type; the content for types without a rule.
    static QString getLastContent(const JXMessageObject& msg);
    // The preview with "name:" in front of other members' group messages;
    // empty when the preview is.
    static QString getNickAndLastContent(const JXMessageObject& msg);
    // The styled forms of the preview are FMMessagePreview's
    // (src/presentation).

    // --- utilities (FMMessageManagerUtilities.cpp) ---------------------------

    // The conversation on screen and the screens' own hand-overs (detail
    // pane, forward picker) are the presentation layer's (FMDetailPane,
    // FMForwarding); the store reads the shown conversation through
    // FMOpenConversation.

    // The time text of the conversation list for a send time in seconds.
    static QString getMsgListFormatTime(qint64 time);

    // A new outgoing message for the conversation (unsaved, unsent): id, sender,
    // server time, chat type, burn-after-reading and expiry from the
    // conversation's row. Null for an empty id or content, or type 0.
    static std::shared_ptr<JXMessageObject> prepareSendMsgToUserId(const QString& userId, qint64 type,
                                                                    const QString& content);
    // The send time of the own message `msg`, given the server's clock as the
    // sender reckons it (`serverSeconds`, sure to `uncertainty` seconds either
    // side): the earliest that clock may read, so that a friend's answer,
    // written after, lists after it; in whole milliseconds, as the wire
    // carries it; and after the conversation's newest message, so that an
    // answer lists after what it answers. Received times never pass the
    // server's clock beyond its uncertainty (FMReceivedTime), so neither
    // does this one, but for the milliseconds a quick exchange runs ahead
    // (kFollowedAhead at most); a stored time further ahead is not followed.
    static double ownSendTime(const JXMessageObject& msg, double serverSeconds, double uncertainty);
    // The time `msg` goes out with, each time it is written: the server's
    // clock then (the earliest it may read), though never before the time
    // it was made with (its ownSendTime, which came after what it answers)
    // unless that one lies further ahead than ownSendTime ever goes. Reads
    // nothing.
    static double goingOutTime(const JXMessageObject& msg, double serverSeconds, double uncertainty);
    // Every message passes here before it is shown; answered as stored, but
    // for a send state kept while it waits for the file
    // (FMKeptMessage::keepSendState).
    static std::shared_ptr<JXMessageObject> getMsgBeforeShow(const std::shared_ptr<JXMessageObject>& msg);
    // A burnt message: the message is deleted with its content (and the
    // preview that shows it), now or once a file another process holds is
    // free, and messageDidDeleteNotify carries its id; the read receipt goes
    // to its sender once that is kept.
    static void destoryAfterReadWithMsg(const std::shared_ptr<JXMessageObject>& msg);
    // Its write, inside the caller's level: the receipt made of `read` goes
    // to `owe` once kept (sent at once when `owe` is empty).
    static bool burnRead(const std::shared_ptr<JXMessageObject>& msg, const std::shared_ptr<JXMessageObject>& read,
                         const std::function<void(std::function<void()>)>& owe);

    // What a forward offers: friends and joined groups, the most recent
    // conversation first, then the newest contact.
    static QList<std::shared_ptr<FMUserModel>> forwardCandidates();
    // Each chosen target gets its own copy of the message: stored (not an
    // article's), sent, announced, with the overlay's success text. A copy
    // the store does not keep is not sent; the person is told once.
    static void sendForwardedMsg(const std::shared_ptr<JXMessageObject>& msg,
                                 const QList<std::shared_ptr<FMUserModel>>& targets);

private:
    FMMessageManager() = default;
};
