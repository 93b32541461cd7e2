// Notice lines: group events, recalls and red-packet events become a type-10
// message whose content is the sentence the chat shows; call and meeting
// messages keep their type and get a readable content.

#include "storage/JXMessageObject.h"

#include "foundation/FMString.h"
#include "foundation/TimeUtil.h"
#include "storage/FMDisplayNames.h"
#include "storage/FMMessageTexts.h"
#include "storage/JXMessageObject_p.h"
#include "storage/JXMessageType.h"

using FMMessageTexts::format;
using FMMessageTexts::L;
using FMMessageTexts::Lf;
using JXMessageValues::myUserId;

namespace {

// The room whose names apply, the actor and the target.
struct Names {
    QString room;
    QString actor;
    QString target;
};

// The room is picked first because both nickName lookups need it. A group message is addressed to
// its room, so toUserId is taken; otherwise an objectId of 13 or more characters stands for the
// room, and one of 12 leaves the room null. The stored names go along as the third argument.
// makeGroupFileLine picks its room by the same rule, so the two have to change together.
Names namesOf(const JXMessageObject& m) {
    Names n;
    if (m.getIsGroup()) n.room = m.toUserId();
    else if (m.objectId.size() >= 13) n.room = m.objectId;
    n.actor = FMDisplayNames::nickName(m.fromUserId(), n.room, m.fromUserName);
    n.target = FMDisplayNames::nickName(m.toUserId(), n.room, m.toUserName);
    return n;
}

// The stored names compared as the older client did: a missing name equals nothing.
bool sameStoredNames(const JXMessageObject& m) {
    // Two null QStrings compare equal, so without the null tests a removal that carries neither
    // name would read as a member leaving.
    return !m.fromUserName.isNull() && !m.toUserName.isNull() && m.fromUserName == m.toUserName;
}

// Plain concatenation: the order of the parts is fixed by the caller, not by a translatable
// pattern.
QString join(std::initializer_list<QString> parts) {
    QString out;
    for (const QString& p : parts) out += p;
    return out;
}

// Received is the road of doNewRemindMsg, History that of setRemindMsg. The same type can give
// another wording on each, or no sentence at all on the first.
enum class Road { Received, History };

// The sentence of a group operation, or a null text when the type has none.
QString groupSentence(const JXMessageObject& m, const Names& n, Road road) {
    const QString me = myUserId();
    const QString from = m.fromUserId();
    const QString to = m.toUserId();
    const bool history = road == Road::History;
    // In the history the group owner is named instead of the actor for these.
    const QString ownerOrActor = history ? L(QStringLiteral("JXGroup_Owner")) : n.actor;

    switch (m.typeValue()) {
    case JXMessageTypeRedPacketExpired:
        // A null text on the Received road means there is no sentence here. The recall and the two
        // file events below answer the same way.
        return history ? L(QStringLiteral("JX_ RedEnvelopeExpired")) : QString();
    case JXMessageTypeWithdraw:
        if (!history) return {};
        if (from == me) return L(QStringLiteral("JX_AlreadyWithdraw"));
        return format(QStringLiteral("%@ %@"), {n.actor, L(QStringLiteral("JX_OtherWithdraw"))});
    case JXMessageTypeGroupFileDelete:
        if (!history) return {};
        return Lf(QStringLiteral("%@%@:%@"), {n.actor, L(QStringLiteral("JXMessage_fileDelete")), m.fileName()});
    case JXMessageTypeGroupFileDownload:
        if (!history) return {};
        return Lf(QStringLiteral("%@%@:%@"),
                      {n.actor, L(QStringLiteral("JXMessage_fileDownload")), m.fileName()});
    case JXMessageTypeGroupNickname:
        // For a nickname or room name change the content is the new name itself, put last in the
        // sentence.
        return join({n.actor, L(QStringLiteral("JXMessageObject_UpdateNickName")), m.content});
    case JXMessageTypeGroupName:
        return join({n.actor, L(QStringLiteral("JXMessageObject_UpdateRoomName")), m.content});
    case JXMessageTypeGroupDissolved:
        if (to == me) return Lf(QStringLiteral("JX_DissolutionGroup"), {n.actor});
        return Lf(QStringLiteral("%@%@:%@"), {n.actor, L(QStringLiteral("JXMessage_delRoom")), m.content});
    // The order of the tests matters. A member who is both actor and target left by choice, and
    // this must be settled before asking whether the target is this account, or one's own leaving
    // would read as being removed.
    case JXMessageTypeGroupMemberLeft: {
        if (to == from) return join({n.actor, L(QStringLiteral("JXMessageObject_OutGroupChat"))});
        if (to == me) return Lf(QStringLiteral("JX_OutOfTheGroup"), {n.actor});
        // The ids differ here, yet equal names still count as leaving. The history compares the
        // names as resolved for display, the received road those stored in the record.
        const bool left = history ? n.actor == n.target : sameStoredNames(m);
        if (left) return join({n.actor, L(QStringLiteral("JXRoomMemberVC_OutPutRoom"))});
        return join({n.actor, L(QStringLiteral("JXMessageObject_KickOut")), n.target});
    }
    case JXMessageTypeGroupMute:
        // A content that reads as 0 lifts the mute; any other number is handed to muteEndText to
        // word when the mute ends.
        if (FMMessageTexts::leadingInteger(m.content) == 0)
            return join({n.actor, L(QStringLiteral("JXMessageObject_Yes")), n.target,
                         L(QStringLiteral("JXMessageObject_CancelGag"))});
        return join({n.actor, L(QStringLiteral("JXMessageObject_Yes")), n.target,
                     L(QStringLiteral("JXMessageObject_SetGagWithTime")),
                     FMMessageTexts::muteEndText(FMMessageTexts::leadingInteger(m.content))});
    case JXMessageTypeGroupMemberJoined:
        if (to == from) return join({n.actor, L(QStringLiteral("JXMessageObject_GroupChat"))});
        return join({n.actor, L(QStringLiteral("JXMessageObject_InterFriend")), n.target});
    case JXMessageTypeGroupAdmin:
        // Only 1 appoints an administrator; any other number gives the sentence for taking the
        // role away.
        if (FMMessageTexts::leadingInteger(m.content) == 1)
            return join({ownerOrActor, L(QStringLiteral("JXSettingVC_Set")), n.target,
                         L(QStringLiteral("JXMessage_admin"))});
        return join({ownerOrActor, L(QStringLiteral("CANCEL_ADMINISTRATOR")), n.target});
    case JXMessageTypeGroupLiveRoom:
        // The target is the one named as entering, not the actor, and the history puts a space
        // between name and text.
        return format(history ? QStringLiteral("%@ %@") : QStringLiteral("%@%@"),
                      {n.target, L(QStringLiteral("Enter_LiveRoom"))});
    case JXMessageTypeGroupReadMode:
        return join({ownerOrActor,
                     L(FMMessageTexts::leadingInteger(m.content) == 1 ? QStringLiteral("JX_Enable")
                                                                       : QStringLiteral("JX_Disable")),
                     L(QStringLiteral("JX_RoomReadMode"))});
    case JXMessageTypeGroupExpiry:
        return FMMessageTexts::expiryText(FMMessageTexts::leadingDouble(m.content), m.getIsGroup(),
                                          FMString::isEqualToUserId(from, me));
    default:
        return {};
    }
}

} // namespace

// Turns a received group event into its notice in place; store calls it before inserting the row.
// A group notice keeps its type and content and only has its recipient set from toId.
bool JXMessageObject::doNewRemindMsg() {
    if (typeValue() == JXMessageTypeGroupNotice) {
        setToUserId(toId);
        return true;
    }
    const QString room = objectId;
    // The sentence has to be built before the fields change: it reads the type, content and
    // recipient that are overwritten below. updateFromUserName likewise takes the new nickname
    // from content, so it must run before the sentence replaces it.
    const QString sentence = groupSentence(*this, namesOf(*this), Road::Received);
    // A nickname change renames the member's earlier messages in the room.
    if (typeValue() == JXMessageTypeGroupNickname) updateFromUserName();

    type = qint64(JXMessageTypeRemind);
    fromId.clear();
    toId.clear();
    setToUserId(room);
    // Assigned even when the sentence is null, so a type without one ends up with no content;
    // setRemindMsg leaves such a record alone.
    content = sentence;
    return true;
}

// The result says whether to keep the message, not whether it was rewritten: false for a null
// pointer or a red packet between other people. The record is changed in memory and no row is
// written.
bool JXMessageObject::setRemindMsg(const std::shared_ptr<JXMessageObject>& msg) {
    if (!msg) return false;
    JXMessageObject& m = *msg;
    if (m.typeValue() == JXMessageTypeGroupNotice) {
        m.setToUserId(m.toId);
        return true;
    }
    const Names names = namesOf(m);
    QString sentence = groupSentence(m, names, Road::History);

    // groupSentence has no case for this type, so the text is made here. With this account as A: A
    // to A is one's own packet, B to A says that B took it, and A to B says that A took the one B
    // gave. An empty account id matches nobody and drops the message.
    if (m.typeValue() == JXMessageTypeRedPacketTaken) {
        const QString myself = myUserId();
        const QString from = m.fromUserId();
        const QString to = m.toUserId();
        // Only red packets this account took or gave are kept.
        if (myself.isEmpty() || (to != myself && from != myself)) return false;
        if (to == from) sentence = L(QStringLiteral("您领取了你自己的红包"));
        else if (to == myself) sentence = join({names.actor, L(QStringLiteral("JXRed_whoGet")), QString()});
        else sentence = Lf(QStringLiteral("您领取了%@发的红包%@"), {m.toUserName, QString()});
    }

    // Type and content change together or not at all, so an ordinary message passes through as it
    // was.
    if (!sentence.isEmpty()) {
        m.type = qint64(JXMessageTypeRemind);
        m.content = sentence;
    }
    return true;
}

// Replaces the content and leaves the type. A type within the range that has no case below keeps
// its content.
void JXMessageObject::changeVideoChatContent() {
    // Every stored message asks: the texts are looked up only for a call's.
    const qint32 t = typeValue();
    // The range must enclose every type handled in the switch; a call type numbered outside it
    // would never get its text.
    if (t < JXMessageTypeAudioCallInvite || t > JXMessageTypeScreenShareEnd) return;
    // A missing or non-numeric timeLen converts to 0, which the cancel cases take as cancelled,
    // not unanswered.
    const qint64 length = timeLen.toLongLong();
    const QString audio = L(QStringLiteral("JXSip_Audiocall"));
    const QString video = L(QStringLiteral("JXSip_Videocall"));
    auto finished = [&](const QString& kind, const QString& duration) {
        return Lf(QStringLiteral("%@%@,%@:%@"),
                  {L(QStringLiteral("JXSip_finished")), kind, L(QStringLiteral("JXSip_timeLenth")), duration});
    };
    switch (typeValue()) {
    case JXMessageTypeAudioCallInvite: content = L(QStringLiteral("JXSip_invite")) + audio; break;
    case JXMessageTypeAudioCallReady: content = L(QStringLiteral("JXSip_ready")) + audio; break;
    case JXMessageTypeAudioCallAccept: content = L(QStringLiteral("JXSip_Accepted")) + audio; break;
    case JXMessageTypeAudioCallCancel:
        // The call kind belongs to the second choice alone, since + binds tighter than ?:. A
        // length of 30 gives just the no-answer text, 0 gives cancelled followed by the kind.
        content = length > 0 ? L(QStringLiteral("JXSip_noanswer")) : L(QStringLiteral("JXSip_Canceled")) + audio;
        break;
    case JXMessageTypeAudioCallEnd:
        // The length is shown as a bare count with its unit: 75 stays 75 and is not split into
        // minutes.
        content = finished(audio, QString::number(qint32(length)) + L(QStringLiteral("JX_second")));
        break;
    case JXMessageTypeVideoCallInvite: content = L(QStringLiteral("JXSip_invite")) + video; break;
    case JXMessageTypeVideoCallReady: content = L(QStringLiteral("JXSip_ready")) + video; break;
    case JXMessageTypeVideoCallAccept: content = L(QStringLiteral("JXSip_Accepted")) + video; break;
    case JXMessageTypeVideoCallCancel:
        content = length > 0 ? L(QStringLiteral("JXSip_noanswer")) : L(QStringLiteral("JXSip_Canceled")) + video;
        break;
    case JXMessageTypeVideoCallEnd:
        content = finished(video, QString::number(qint32(length)) + L(QStringLiteral("JX_second")));
        break;
    case JXMessageTypeVideoMeetingInvite: content = L(QStringLiteral("JXMeeting_InviteVideoMeeting")); break;
    case JXMessageTypeAudioMeetingInvite: content = L(QStringLiteral("JXMeeting_InviteAudioMeeting")); break;
    case JXMessageTypeScreenShareInvite: content = L(QStringLiteral("JX_InviteYouScreenSharing")); break;
    case JXMessageTypeScreenShareAccept: content = L(QStringLiteral("JX_AcceptedScreenSharing")); break;
    case JXMessageTypeScreenShareCancel:
        // Unlike a cancelled call, a screen share with a length of 1 or more also depends on who
        // sent the message: the sender's own side gets a text of its own.
        if (length < 1) content = L(QStringLiteral("JXSip_Canceled")) + L(QStringLiteral("JX_ScreenSharing"));
        else if (getIsMySend()) content = L(QStringLiteral("JX_MeetingHangUpToMe"));
        else content = L(QStringLiteral("JXSip_noanswer"));
        break;
    case JXMessageTypeScreenShareEnd:
        // Here the duration is worded by getTimeShort1, not as the count of seconds used for
        // calls.
        content = finished(L(QStringLiteral("JX_ScreenSharing")), TimeUtil::getTimeShort1(length));
        break;
    default:
        break;
    }
}
