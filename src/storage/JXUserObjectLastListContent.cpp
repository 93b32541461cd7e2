// Preview texts of the server's recent-conversation list: the events that
// carry data instead of text get their sentence; ordinary messages keep their
// content, which the list renders from the stored type.

#include "storage/JXUserObject.h"

#include "foundation/FMNumber.h"
#include "foundation/FMString.h"
#include "storage/FMMessageTexts.h"
#include "foundation/FMIdentity.h"

using FMMessageTexts::L;
using FMMessageTexts::Lf;

namespace {

// An absent or null field becomes an empty text, so the sentences below can append it without a
// check. A boolean becomes "1" or "0" instead of Qt's "true" or "false", which lets content sent
// as a boolean match the digit tests further down.
QString textOf(const QVariant& v) {
    if (!v.isValid() || v.isNull()) return QStringLiteral("");
    if (v.typeId() == QMetaType::Bool) return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    return v.toString();
}

// The lenient boolean reading of a text: a leading Y, T or non-zero digit
// (after white space, a sign and zeros) is true.
bool boolOf(const QString& s) {
    qsizetype i = 0;
    while (i < s.size() && s.at(i).isSpace()) ++i;
    if (i < s.size() && (s.at(i) == QLatin1Char('+') || s.at(i) == QLatin1Char('-'))) ++i;
    while (i < s.size() && s.at(i) == QLatin1Char('0')) ++i;
    // Only spaces, a sign and zeros were found, so " -00" and an empty text are both false. "
    // +007" stops at the 7 and is true, while "0.5" stops at the point and is false.
    if (i >= s.size()) return false;
    const QChar c = s.at(i);
    return c == QLatin1Char('Y') || c == QLatin1Char('y') || c == QLatin1Char('T') || c == QLatin1Char('t') ||
           (c >= QLatin1Char('1') && c <= QLatin1Char('9'));
}

// Puts nothing between the parts, so a caller that needs a space passes it as a part. Names are
// appended as they are, so a percent sign in a nickname is not taken for a placeholder.
QString join(std::initializer_list<QString> parts) {
    QString out;
    for (const QString& p : parts) out += p;
    return out;
}

// The threshold is 1 or more, so a value of 2 still picks the open key. The cases that test n == 1
// would treat the same 2 as off.
QString openOrOff(qint64 c, const char* open, const char* off) {
    return L(QString::fromLatin1(c >= 1 ? open : off));
}

} // namespace

// Reads the fields it needs up front, then picks a sentence by type. Many events read differently
// depending on whether this account, the sender or somebody else is affected, which the three id
// comparisons settle before the switch.
QString JXUserObject::getLastListContent(const QVariantMap& entry) {
    // An entry without a usable number ends up as type 0, which has no case, so its content is
    // returned unchanged.
    const int type = static_cast<int>(FMNumber::fm_numberObject(entry.value(QStringLiteral("type"))).toLongLong());
    const QString F = textOf(entry.value(QStringLiteral("fromUserName")));
    const QString T = textOf(entry.value(QStringLiteral("toUserName")));
    const QString C = textOf(entry.value(QStringLiteral("content")));
    const QString from = textOf(entry.value(QStringLiteral("from")));
    const QString to = textOf(entry.value(QStringLiteral("to")));
    const QString me = FMAccount::get().userId();
    // Who acted on whom is decided by user ids, since display names can change or coincide. When
    // this account acts on itself, all three flags are true, so the order in which a case tests
    // them matters.
    const bool fromIsMine = FMString::isEqualToUserId(from, me);
    const bool toIsMine = FMString::isEqualToUserId(to, me);
    const bool toIsFrom = FMString::isEqualToUserId(to, from);
    // Content parsed once for the events that carry a switch or a time in it. The cases read it
    // differently: some take any non-zero value as on, some only 1, and some 1 or more.
    const qint64 n = FMMessageTexts::leadingInteger(C);

    switch (type) {
    case 83: return join({F, L(QStringLiteral("JXRed_whoGet"))});
    case 202:
        if (fromIsMine) return L(QStringLiteral("JX_AlreadyWithdraw"));
        return join({F, QStringLiteral(" "), L(QStringLiteral("JX_OtherWithdraw"))});
    case 401: return join({F, L(QStringLiteral("JXMessage_fileUpload"))});
    case 402: return join({F, L(QStringLiteral("JXMessage_fileDelete"))});
    case 403: return join({F, L(QStringLiteral("JXMessage_fileDownload"))});
    case 901: return join({F, L(QStringLiteral("JXMessageObject_UpdateNickName")), C});
    case 902: return join({F, L(QStringLiteral("JXMessageObject_UpdateRoomName")), C});
    case 903:
        if (toIsMine) return Lf(QStringLiteral("JX_DissolutionGroup"), {F});
        return Lf(QStringLiteral("%@%@:%@"), {F, L(QStringLiteral("JXMessage_delRoom")), C});
    case 904:
        // Sender and target being the same means the member left by choice. This has to come
        // before the toIsMine test: when this account leaves by itself both are true, and it would
        // otherwise read as having been put out by somebody.
        if (toIsFrom) return join({F, L(QStringLiteral("JXMessageObject_OutGroupChat"))});
        if (toIsMine) return Lf(QStringLiteral("JX_OutOfTheGroup"), {F});
        if (F == T) return join({F, L(QStringLiteral("JXRoomMemberVC_OutPutRoom"))});
        return join({F, L(QStringLiteral("JXMessageObject_KickOut")), T});
    case 905: return join({F, L(QStringLiteral("JXMessageObject_AddNewAdv")), C});
    case 906:
    case 928:
        // A non-zero number is the end of the mute and is turned into text by muteEndText; zero
        // selects the sentence for a lifted mute.
        if (n != 0)
            return join({F, L(QStringLiteral("JXMessageObject_Yes")), T, L(QStringLiteral("JXMessageObject_SetGagWithTime")),
                         FMMessageTexts::muteEndText(n)});
        return join({F, L(QStringLiteral("JXMessageObject_Yes")), T, L(QStringLiteral("JXMessageObject_CancelGag"))});
    case 907:
        // Different ids mean one member brought in another. Testing this first means this account
        // still gets a line when somebody else adds it; only its own joining reaches the blank
        // below.
        if (!toIsFrom) return join({F, L(QStringLiteral("JXMessageObject_InterFriend")), T});
        // This account joining needs no line of its own.
        if (toIsMine) return QStringLiteral(" ");
        return join({F, L(QStringLiteral("JXMessageObject_GroupChat"))});
    case 913:
        if (n == 1)
            return join({L(QStringLiteral("JXGroup_Owner")), L(QStringLiteral("JXSettingVC_Set")), T,
                         L(QStringLiteral("JXMessage_admin"))});
        return join({L(QStringLiteral("JXGroup_Owner")), L(QStringLiteral("CANCEL_ADMINISTRATOR")), T});
    case 914: return join({T, QStringLiteral(" "), L(QStringLiteral("Enter_LiveRoom"))});
    case 915:
        return join({L(QStringLiteral("JXGroup_Owner")), L(n == 1 ? QStringLiteral("JX_Enable") : QStringLiteral("JX_Disable")),
                     L(QStringLiteral("JX_RoomReadMode"))});
    case 916:
        // Compared as whole text and not through n, because content other than exactly "1" or "0"
        // has a sentence of its own. With n alone, unrelated text could not be told apart from a
        // switch value.
        if (C == QLatin1String("1")) return L(QStringLiteral("JX_GroupOwnersOpenValidation"));
        if (C == QLatin1String("0")) return L(QStringLiteral("JX_GroupOwnersCloseValidation"));
        return L(QStringLiteral("JX_GroupInvitationConfirmation"));
    // Any non-zero value selects the private sentence here, whereas the next case needs exactly 1.
    case 917: return L(n != 0 ? QStringLiteral("JX_GroupOwnersPrivateGroup") : QStringLiteral("JX_GroupOwnersPublicGroup"));
    case 918: return L(n == 1 ? QStringLiteral("JX_GroupOwnersShowMembers") : QStringLiteral("JX_GroupOwnersNotShowMembers"));
    case 919: return L(n == 1 ? QStringLiteral("JX_ManagerOpenChat") : QStringLiteral("JX_ManagerOffChat"));
    case 920: return openOrOff(n, "JX_ManagerOpenSilence", "JX_ManagerOffSilence");
    case 921: return openOrOff(n, "JX_ManagerOpenInviteFriends", "JX_ManagerOffInviteFriends");
    case 922: return openOrOff(n, "JX_ManagerOpenSharedFiles", "JX_ManagerOffSharedFiles");
    case 923: return openOrOff(n, "JX_ManagerOpenMeetings", "JX_ManagerOffMeetings");
    case 924: return openOrOff(n, "JX_ManagerOpenLectures", "JX_ManagerOffLectures");
    case 925: return join({QStringLiteral("\""), T, QStringLiteral("\""), L(QStringLiteral("JX_NewGroupManager"))});
    case 927:
    case 936:
        // The target's name leads when somebody else removed them; when the ids match, the sender
        // left on their own and is named instead.
        if (!toIsFrom) return join({T, L(QStringLiteral("JX_LiveVC_kickLive"))});
        return join({F, L(QStringLiteral("EXITED_LIVE_ROOM"))});
    case 929:
        if (n == 1)
            return join({L(QStringLiteral("JX_Anchor")), L(QStringLiteral("JXSettingVC_Set")), T,
                         L(QStringLiteral("JXMessage_admin"))});
        return join({L(QStringLiteral("JX_Anchor")), L(QStringLiteral("CANCEL_ADMINISTRATOR")), T});
    case 930:
        // Two roles share this event: 1 grants and -1 withdraws the first, 2 grants and 0
        // withdraws the second. Another value, such as 3, shows the raw content.
        switch (n) {
        case 1: return join({F, L(QStringLiteral("JXSettingVC_Set")), T, L(QStringLiteral("JX_ForTheInvisibleMan"))});
        case -1: return join({F, L(QStringLiteral("JX_EliminateTheInvisible")), T});
        case 2: return join({F, L(QStringLiteral("JXSettingVC_Set")), T, QStringLiteral("为监控人")});
        case 0: return join({F, QStringLiteral("取消监控人"), T});
        default: return C;
        }
    case 931: return L(n == 1 ? QStringLiteral("JX_ThisGroupHasBeenDisabled") : QStringLiteral("JX_GroupNotUse"));
    // The braces limit the scope of isRoom; without them the later case labels would jump past its
    // initialisation, which C++ rejects.
    case 932: {
        const bool isRoom = boolOf(textOf(entry.value(QStringLiteral("isRoom"))));
        // The content is read again as a double because n is an integer and cannot hold a
        // fraction: 0.5 has to reach expiryText as 0.5.
        return FMMessageTexts::expiryText(FMMessageTexts::leadingDouble(C), isRoom, fromIsMine);
    }
    case 937: return join({C, L(QStringLiteral("JX_LiveRoomOpened"))});
    case 938: return join({C, L(QStringLiteral("JX_ClosedLiveRoom"))});
    case 939: return L(QStringLiteral("JX_ownerClosedLiveRoom"));
    case 941:
        return join({L(QStringLiteral("JXGroup_Owner")), L(n == 1 ? QStringLiteral("JX_Enable") : QStringLiteral("JX_Disable")),
                     L(QStringLiteral("JX_AllowOrdinaryMembersToOpenLiveRooms"))});
    case 944:
        // Uses the lenient reading, so content of "true" or "1" both count as allowed.
        return boolOf(C) ? QStringLiteral("群主已允许普通成员修改群昵称") : QStringLiteral("群主已禁止普通成员修改群昵称");
    default:
        return C;
    }
}
