// One-line previews of messages: the full preview of the message manager
// (names resolved), the record's own preview (stored names), the sender
// prefix. Their styled forms are in the presentation layer.

#include "storage/FMMessageManager.h"

#include "storage/FMUserModel.h"
#include "storage/JXUserObject.h"
#include "foundation/FMString.h"
#include "storage/FMDisplayNames.h"
#include "storage/FMMessageTexts.h"
#include "storage/JXMessageObject.h"
#include "storage/JXMessageObject_p.h"
#include "storage/JXMessageType.h"

using FMMessageTexts::format;
using FMMessageTexts::L;
using FMMessageTexts::Lf;
using JXMessageValues::myUserId;

namespace {

// The key goes through L first, and the result is set between square brackets, so a key may be an
// identifier or the Chinese text itself.
QString bracketed(const QString& key) {
    return format(QStringLiteral("[%@]"), {L(key)});
}

// The preview's words for the types whose text needs no names.
std::optional<QString> plainPreview(const JXMessageObject& m) {
    // Both preview tables draw on this one, at different points: previewText asks it first, so a
    // type answered here never reaches its own switch, while recordPreviewText asks it only after
    // its own cases. An empty optional means "no rule here" and leaves the text to the caller,
    // which is different from an empty preview.
    switch (m.typeValue()) {
    case JXMessageTypeImage: return bracketed(QStringLiteral("JX_Image"));
    case JXMessageTypeVoice: return bracketed(QStringLiteral("JX_Voice"));
    case JXMessageTypeLocation: return bracketed(QStringLiteral("JX_Location"));
    case JXMessageTypeSticker: return bracketed(QStringLiteral("emojiVC_Emoji"));
    case JXMessageTypeVideo: return bracketed(QStringLiteral("JX_Video"));
    case JXMessageTypeAudioFile: return bracketed(QStringLiteral("JXAudio"));
    case JXMessageTypeCard: return bracketed(QStringLiteral("JX_Card"));
    case JXMessageTypeFile: return bracketed(QStringLiteral("JX_File"));
    case JXMessageTypeOfficialCard: return bracketed(QStringLiteral("创作号名片"));
    case JXMessageTypeRedPacket: return bracketed(QStringLiteral("JX_RED"));
    case JXMessageTypeTransfer: {
        // Only sender id 1100 goes on to the content below; a transfer from anyone else gets the
        // bracketed label.
        if (m.fromUserId() != QLatin1String("1100")) return bracketed(QStringLiteral("JX_Transfer"));
        // Payment notices carry their sentence in the JSON content.
        const QVariantMap json = FMString::fm_JSONValue(m.content).toMap();
        // Content that is no JSON object gives an empty map, and that, like an object without
        // messageDes, falls through to the raw content.
        if (!json.isEmpty() && json.contains(QStringLiteral("messageDes")))
            return json.value(QStringLiteral("messageDes")).toString();
        return m.content;
    }
    case JXMessageTypeRoomInviteConfirm: return bracketed(QStringLiteral("JX_GroupInvitationConfirmation"));
    case JXMessageTypeSmallShare: return bracketed(QStringLiteral("JX_small_share"));
    case JXMessageTypeArticle:
    case JXMessageTypeArticle2:
        // With LOCAL_10005 on either side the content is itself the preview; other articles get
        // the label.
        if (m.fromUserId() == QLatin1String("LOCAL_10005") || m.toUserId() == QLatin1String("LOCAL_10005"))
            return m.content;
        return bracketed(QStringLiteral("JXGraphic"));
    case JXMessageTypeLink: return bracketed(QStringLiteral("JXLink"));
    case JXMessageTypeRedPacketExpired: return L(QStringLiteral("JX_ RedEnvelopeExpired"));
    case JXMessageTypeTransferReceived:
        return format(QStringLiteral("[%@]%@"),
                      {L(QStringLiteral("JX_Transfer")), L(QStringLiteral("JX_TheFriendHasConfirmedTheCharge"))});
    case JXMessageTypeFriendPass:
        // The direction picks the wording: one text for a pass sent from this account, another for
        // one received.
        return L(m.getIsMySend() ? QStringLiteral("JXFriendObject_Passed") : QStringLiteral("JXFriendObject_PassGo"));
    case JXMessageTypeGroupKeyRequest: return bracketed(QStringLiteral("我目前无法正常群聊，向您请求密钥，开启群聊"));
    case JXMessageTypeGroupExpiry:
        return FMMessageTexts::expiryText(FMMessageTexts::leadingDouble(m.content), m.getIsGroup(),
                                          FMString::isEqualToUserId(m.fromUserId(), myUserId()));
    case JXMessageTypeOfficialLogin: return bracketed(QStringLiteral("创作号登录提醒"));
    case JXMessageTypeNewDeviceLogin: return bracketed(QStringLiteral("新设备登录提醒"));
    default: return std::nullopt;
    }
}

// An empty key comes back for other types, so callers switch on the three file types before
// asking.
QString groupFileKey(qint32 type) {
    switch (type) {
    case JXMessageTypeGroupFileUpload: return QStringLiteral("JXMessage_fileUpload");
    case JXMessageTypeGroupFileDelete: return QStringLiteral("JXMessage_fileDelete");
    case JXMessageTypeGroupFileDownload: return QStringLiteral("JXMessage_fileDownload");
    default: return {};
    }
}

// A group message carries the room in toUserId; outside a group the room is empty and names are
// looked up without one.
QString roomOf(const JXMessageObject& m) {
    return m.getIsGroup() ? m.toUserId() : QString();
}

// Looked up by user and room, with the name stored in the message handed along; recordPreviewText
// uses that stored name alone.
QString senderName(const JXMessageObject& m) {
    return FMDisplayNames::nickName(m.fromUserId(), roomOf(m), m.fromUserName);
}

QString targetName(const JXMessageObject& m) {
    return FMDisplayNames::nickName(m.toUserId(), roomOf(m), m.toUserName);
}

// An unset flag counts as false rather than being converted: unset and 0 give false, 1 gives true.
bool truthy(const QVariant& v) {
    return v.isValid() && JXMessageValues::numberValue(v).toLongLong() != 0;
}

// The full preview table (names resolved).
QString previewText(const JXMessageObject& m) {
    if (auto plain = plainPreview(m)) return *plain;
    const QString me = myUserId();
    const QString from = m.fromUserId();
    const QString to = m.toUserId();
    switch (m.typeValue()) {
    case JXMessageTypeRedPacketTaken:
        // Must stay ahead of the next test. When this account takes its own packet, from and to
        // are both its id, and the next branch would report it as somebody else taking the packet.
        if (to == from) return L(QStringLiteral("您领取了你自己的红包"));
        if (to == myUserId())
            return format(QStringLiteral("%@%@"), {senderName(m), L(QStringLiteral("JXRed_whoGet"))});
        return Lf(QStringLiteral("您领取了%@发的红包"), {targetName(m)});
    case JXMessageTypeWithdraw:
        if (from == me) return L(QStringLiteral("JX_AlreadyWithdraw"));
        return format(QStringLiteral("%@%@"), {senderName(m), L(QStringLiteral("JX_OtherWithdraw"))});
    case JXMessageTypeGroupFileUpload:
    case JXMessageTypeGroupFileDelete:
    case JXMessageTypeGroupFileDownload:
        return L(groupFileKey(m.typeValue()));
    case JXMessageTypeFriendDelete:
        // An own deletion names the deleted friend, not this account.
        if (m.getIsMySend()) return Lf(QStringLiteral("已删除好友%@"), {targetName(m)});
        return Lf(QStringLiteral("%@已删除了我"), {senderName(m)});
    case JXMessageTypeFriendBlacklist:
        if (m.getIsMySend()) return Lf(QStringLiteral("我已拉黑%@"), {targetName(m)});
        return Lf(QStringLiteral("%@拉黑了我"), {senderName(m)});
    case JXMessageTypeFriendUnblacklist:
        return Lf(QStringLiteral("%@已取消了黑名单"), {senderName(m)});
    case JXMessageTypeGroupNickname:
        return Lf(QStringLiteral("%@修改昵称为：%@"), {senderName(m), m.content});
    case JXMessageTypeGroupName:
        return Lf(QStringLiteral("%@修改群名为：%@"), {senderName(m), m.content});
    case JXMessageTypeGroupDissolved:
        // Addressed to this account, the notice names just the owner; otherwise the content fills
        // the second slot of the sentence.
        if (to == me) return Lf(QStringLiteral("群主%@解散了此群"), {senderName(m)});
        return Lf(QStringLiteral("%@删除群组：%@"), {senderName(m), m.content});
    case JXMessageTypeGroupMemberLeft:
        // The order decides the sentence: the same id on both sides is a member leaving, then this
        // account as target is a removal told to "you", and what remains is a removal of somebody
        // else.
        if (to == from) return Lf(QStringLiteral("%@退出群组"), {senderName(m)});
        if (to == me) return Lf(QStringLiteral("你被%@移出群聊"), {senderName(m)});
        // Differing ids with the same stored name also count as leaving. The null tests matter
        // because two null strings compare equal in Qt, so without them a removal that carries no
        // names would read as a departure.
        if (!m.fromUserName.isNull() && !m.toUserName.isNull() && m.fromUserName == m.toUserName)
            return Lf(QStringLiteral("%@退出群组"), {senderName(m)});
        return Lf(QStringLiteral("%@移除成员：%@"), {senderName(m), targetName(m)});
    case JXMessageTypeGroupNotice:
        return Lf(QStringLiteral("%@发布新公告：%@"), {senderName(m), m.content});
    case JXMessageTypeGroupMute: {
        const qint64 until = FMMessageTexts::leadingInteger(m.content);
        // The number at the start of the content is the end of the mute, and 0 means the mute is
        // lifted, so one message type serves both events.
        if (until != 0)
            return Lf(QStringLiteral("%@对%@设置了禁言,截止：%@"),
                      {senderName(m), targetName(m), FMMessageTexts::muteEndText(until)});
        return Lf(QStringLiteral("%@对%@取消了禁言"), {senderName(m), targetName(m)});
    }
    case JXMessageTypeGroupMemberJoined:
        if (to == from) return Lf(QStringLiteral("%@进入群组"), {senderName(m)});
        return Lf(QStringLiteral("%@邀请成员：%@"), {senderName(m), targetName(m)});
    default:
        return m.content;
    }
}

// The record's own table: stored names only, fewer events.
QString recordPreviewText(const JXMessageObject& m) {
    const QString from = m.fromUserId();
    const QString to = m.toUserId();
    // A missing name becomes empty text, so its slot vanishes: a withdrawal without a sender name
    // shows just the localized suffix.
    const QString fromName = m.fromUserName.isNull() ? QStringLiteral("") : m.fromUserName;
    const QString toName = m.toUserName.isNull() ? QStringLiteral("") : m.toUserName;
    switch (m.typeValue()) {
    case JXMessageTypeRedPacketTaken:
        // Tested before the myUserId() case for the same reason as in previewText: both would
        // match for an own packet.
        if (to == from) return L(QStringLiteral("您领取了你自己的红包"));
        if (to == myUserId())
            return format(QStringLiteral("%@%@"), {fromName, L(QStringLiteral("JXRed_whoGet"))});
        return Lf(QStringLiteral("您领取了%@发的红包"), {toName});
    case JXMessageTypeWithdraw:
        if (from == myUserId()) return L(QStringLiteral("JX_AlreadyWithdraw"));
        return format(QStringLiteral("%@%@"), {fromName, L(QStringLiteral("JX_OtherWithdraw"))});
    case JXMessageTypeGroupFileUpload:
    case JXMessageTypeGroupFileDelete:
    case JXMessageTypeGroupFileDownload:
        // The stored name stands in front here, while previewText shows the event's words alone.
        return format(QStringLiteral("%@%@"), {fromName, L(groupFileKey(m.typeValue()))});
    case JXMessageTypeGroupNotice: {
        const QString added = L(QStringLiteral("JXMessageObject_AddNewAdv"));
        // Content that already holds the localized phrase is shown as it is, so the phrase does
        // not appear twice. The emptiness test is needed because every string contains the empty
        // string, which would send all notices down this path.
        if (!added.isEmpty() && m.content.contains(added)) return m.content;
        return format(QStringLiteral("%@%@%@"), {fromName, added, m.content});
    }
    case JXMessageTypeGroupMemberJoined:
        if (to == from) return format(QStringLiteral("%@%@"), {fromName, L(QStringLiteral("JXMessageObject_GroupChat"))});
        return format(QStringLiteral("%@%@%@"), {fromName, L(QStringLiteral("JXMessageObject_InterFriend")), toName});
    case JXMessageTypeFriendDelete:
    case JXMessageTypeFriendBlacklist:
    case JXMessageTypeFriendUnblacklist:
        return m.content;
    default:
        break;
    }
    const qint32 t = m.typeValue();
    // A range over the enum's numeric values, so a type numbered between these two is covered
    // without being named. Types with a case in the switch above have already returned, and those
    // caught here never get to plainPreview.
    if (t >= JXMessageTypeGroupNickname && t <= JXMessageTypeGroupMemberLeft) return m.content;
    if (t == JXMessageTypeGroupMute) return m.content;
    if (auto plain = plainPreview(m)) return *plain;
    return m.content;
}

} // namespace

// Judges the type alone; whether a given message is set to burn is its isReadDel flag, which
// getLastContent tests alongside.
bool FMMessageManager::isReadDelMsgType(qint64 type) {
    return JXMessageTypes::isReadDel(type);
}

QString FMMessageManager::getLastContent(const JXMessageObject& m) {
    if (!m.type.isValid()) return QStringLiteral("");
    // Both conditions are needed: a flagged message of a type that cannot be burnt keeps its
    // normal preview. Returning here keeps the content out of the preview, and the placeholder
    // wins even when the signature check has failed.
    if (truthy(m.isReadDel) && isReadDelMsgType(m.typeValue())) return bracketed(QStringLiteral("阅后即焚消息"));
    QString t = previewText(m);
    // Replaces whatever the table gave, an empty text included, so content that failed
    // verification is not shown.
    if (m.isVerifySignatureFailed) t = bracketed(QStringLiteral("JX_CiphertextMessage"));
    return t;
}

// The record's counterpart of the manager's preview. It differs in three ways: the burn flag is
// enough whatever the type, names come from the record without a lookup, and the group prefix is
// added here instead of in a separate method.
QString JXMessageObject::getLastContent() const {
    if (!type.isValid()) return QStringLiteral("");
    if (truthy(isReadDel)) return bracketed(QStringLiteral("阅后即焚消息"));
    QString t = recordPreviewText(*this);
    if (isVerifySignatureFailed) t = bracketed(QStringLiteral("JX_CiphertextMessage"));
    const qint32 k = typeValue();
    // These types go without the prefix, whatever their text.
    const bool named = k == JXMessageTypeRemind || k == JXMessageTypeWithdraw || k == JXMessageTypeGroupDissolved ||
                       k == JXMessageTypeGroupMemberJoined;
    // In a group, "hello" stored with the name Ann becomes "Ann:hello", while "Ann left" stays as
    // it is because it already starts with the name. Empty text and a single space get no prefix.
    // Own messages are not excepted, unlike in getNickAndLastContent.
    if (!t.isEmpty() && t != QLatin1String(" ") && getIsGroup() && !named && !fromUserName.isEmpty() &&
        !t.startsWith(fromUserName))
        return Lf(QStringLiteral("%@:%@"), {fromUserName, t});
    return t;
}

// Builds on getLastContent, so the burn and ciphertext placeholders can get the sender's name in
// front as well.
QString FMMessageManager::getNickAndLastContent(const JXMessageObject& m) {
    const QString t = getLastContent(m);
    if (t.isEmpty()) return QStringLiteral("");
    switch (m.typeValue()) {
    // their texts already name the actor
    case JXMessageTypeRemind: case JXMessageTypeRedPacketTaken: case JXMessageTypeWithdraw:
    case JXMessageTypeFriendBlacklist: case JXMessageTypeFriendUnblacklist: case JXMessageTypeGroupDissolved:
    case JXMessageTypeGroupNotice: case JXMessageTypeGroupMemberJoined:
        return t;
    default:
        break;
    }
    // Own messages, one-to-one messages and the single-space text go without a name.
    if (m.fromUserId() == myUserId() || t == QLatin1String(" ") || !m.getIsGroup()) return t;
    // Compared with the stored name, before any lookup, to keep the same name from standing twice.
    if (!m.fromUserName.isEmpty() && t.startsWith(m.fromUserName)) return t;
    // Only group messages get this far, so toUserId can be passed as the room directly.
    const QString name = FMDisplayNames::nickName(m.fromUserId(), m.toUserId(), m.fromUserName);
    // Without a name the text stands alone, rather than behind a bare colon.
    if (name.isEmpty()) return t;
    return Lf(QStringLiteral("%@:%@"), {name, t});
}
