/*
 * Answers, from one constant table keyed by message type, which cell paints a chat row, what a
 * press on it does, which menu it has and which traits hold. The lookups by type go through of()
 * and turn a missing entry into a harmless default, so callers may pass any number. cellOf also
 * needs the message itself, because some entries choose their cell from its content or sender.
 * cells() walks the same table to list the cell names of a layout, so an edit to an entry reaches
 * both.
 */
#include "presentation/FMChatKinds.h"

#include "presentation/FMSystemRows.h"
#include "storage/JXMessageObject.h"

namespace FMChatKinds {

namespace {

// Takes no layout, so an article has the same cell in both. An empty name from here ends as the
// empty row's cell in cellOf.
QString articleCell(const JXMessageObject& m) {
    return FMSystemRows::articleKind(FMSystemRows::articleForm(m.content));
}

// A reminder to change the password is shown only from the service itself.
QString loginReminderCell(const JXMessageObject& m) {
    // The empty string is a real answer: cellOf turns it into the empty row's cell, so a reminder
    // from any other sender still has a row.
    return FMSystemRows::isFromSystemAccount(m.fromUserId(), m.fromId) ? QStringLiteral("FMLoginMsgCell")
                                                                       : QString();
}

// Cancelled and ended records share one icon per medium with the invite or join records, so the
// icon tells voice, video or screen sharing but not how the call went.
constexpr const char* kVoiceCallIcon = "end_of_voice_call_icon";
constexpr const char* kVideoCallIcon = "video_call_closed_icon";
constexpr const char* kScreenShareIcon = "screenshare_call_closed_icon";

using P = Press;
using C = Content;
using M = Menu;

// Tick is left out of this set and added by the plain text entry alone; transfers, service texts
// and replies share the set without it.
constexpr quint16 kTextTraits = Links;
constexpr quint16 kCardTraits = NamesContacts | ReceiptWhenOpened | Tick;
// Also without Tick, which the file entry adds and the group upload entry does not. The card set
// above includes it, as both card entries use that set unchanged.
constexpr quint16 kFileTraits = Media | Transfers | ReceiptWhenOpened;

// The last two values of an entry are its icon and its choosing function. Keep one entry per type:
// of() stops at the first match, so a second would have no effect. A null alternative means the
// cell serves both layouts, and an entry with neither cell nor function gives the empty row while
// its traits still count. The order of entries also sets the order of names in cells().
const Kind kKinds[] = {
    // type                            cell                   alternative     press                 content        menu      traits
    {JXMessageTypeText,                "JXTextCell",          "FMTextCell",   P::None,              C::Text,       M::Text,    kTextTraits | Tick, nullptr, nullptr},
    {JXMessageTypeTransfer,            "JXTextCell",          "FMTextCell",   P::None,              C::Text,       M::None,    kTextTraits, nullptr, nullptr},
    {JXMessageTypeServiceText,         "JXTextCell",          "FMTextCell",   P::None,              C::Text,       M::None,    kTextTraits, nullptr, nullptr},
    {JXMessageTypeReply,               "FMReplyCell",         nullptr,        P::None,              C::Reply,      M::Text,    kTextTraits | NamesContacts, nullptr, nullptr},
    {JXMessageTypeRemind,              "JXRemindCell",        nullptr,        P::None,              C::Remind,     M::None,    NoticeLine, nullptr, nullptr},
    {JXMessageTypeImage,               "FMImageCell",         nullptr,        P::PreviewImage,      C::Text,       M::Image,   Media | Picture | RepairsSize | Transfers | Tick, nullptr, nullptr},
    {JXMessageTypeSticker,             "FMStickerCell",       nullptr,        P::PreviewImage,      C::Text,       M::Sticker, Media | Picture, nullptr, nullptr},
    {JXMessageTypeVoice,               "FMVoiceCell",         "JXVoiceCell",  P::PlayVoice,         C::Text,       M::Media,   Media | Transfers | ReceiptWhenOpened | Tick, nullptr, nullptr},
    {JXMessageTypeVideo,               "JXVideoCell",         nullptr,        P::PlayVideo,         C::Text,       M::Media,   Media | Picture | RepairsSize | Transfers | ReceiptWhenOpened | Tick, nullptr, nullptr},
    {JXMessageTypeCard,                "JXCardCell",          nullptr,        P::ShowUserCard,      C::Card,       M::Card,    kCardTraits, nullptr, nullptr},
    {JXMessageTypeOfficialCard,        "JXCardCell",          nullptr,        P::ShowAccountCard,   C::Card,       M::Card,    kCardTraits, nullptr, nullptr},
    {JXMessageTypeFile,                "FMFileCell",          nullptr,        P::OpenFile,          C::Text,       M::File,    kFileTraits | Tick, nullptr, nullptr},
    {JXMessageTypeGroupFileUpload,     "FMFileCell",          nullptr,        P::OpenFile,          C::Text,       M::File,    kFileTraits, nullptr, nullptr},
    {JXMessageTypeRedPacket,           "FMRedPacketCell",     nullptr,        P::None,              C::RedPacket,  M::None,    0, nullptr, nullptr},
    {JXMessageTypeRedPacketTaken,      "FMRedPacketCell",     nullptr,        P::None,              C::RedPacket,  M::None,    NamesContacts, nullptr, nullptr},
    {JXMessageTypeRoomInviteConfirm,   "FMGroupInviteCell",   nullptr,        P::GroupInvitation,   C::Invitation, M::None,    NamesContacts, nullptr, nullptr},
    {JXMessageTypeLink,                "FMLinkCell",          nullptr,        P::OpenLink,          C::Link,       M::Link,    ReceiptWhenOpened | Tick, nullptr, nullptr},
    {JXMessageTypeAudioCallCancel,     "JXAVCallCell",        nullptr,        P::AudioCall,         C::Call,       M::None,    0, kVoiceCallIcon, nullptr},
    {JXMessageTypeAudioCallEnd,        "JXAVCallCell",        nullptr,        P::AudioCall,         C::Call,       M::None,    0, kVoiceCallIcon, nullptr},
    {JXMessageTypeAudioMeetingInvite,  "JXAVCallCell",        nullptr,        P::AudioCall,         C::Call,       M::None,    0, kVoiceCallIcon, nullptr},
    {JXMessageTypeVideoCallCancel,     "JXAVCallCell",        nullptr,        P::VideoCall,         C::Call,       M::None,    0, kVideoCallIcon, nullptr},
    {JXMessageTypeVideoCallEnd,        "JXAVCallCell",        nullptr,        P::VideoCall,         C::Call,       M::None,    0, kVideoCallIcon, nullptr},
    {JXMessageTypeVideoMeetingInvite,  "JXAVCallCell",        nullptr,        P::VideoCall,         C::Call,       M::None,    0, kVideoCallIcon, nullptr},
    {JXMessageTypeScreenShareCancel,   "JXAVCallCell",        nullptr,        P::None,              C::Call,       M::None,    0, kScreenShareIcon, nullptr},
    {JXMessageTypeScreenShareEnd,      "JXAVCallCell",        nullptr,        P::None,              C::Call,       M::None,    0, kScreenShareIcon, nullptr},
    {JXMessageTypeScreenShareJoin,     "JXAVCallCell",        nullptr,        P::None,              C::Call,       M::None,    0, kScreenShareIcon, nullptr},
    {JXMessageTypeGroupKeyRequest,     "FMGroupChatKeyCell",  nullptr,        P::ChatKeyRequest,    C::KeyRequest, M::None,    0, nullptr, nullptr},
    {JXMessageTypeGroupNotice,         "FMNoticeCell",        nullptr,        P::GroupNotices,      C::Notice,     M::None,    NamesContacts | ReceiptWhenOpened, nullptr, nullptr},
    {JXMessageTypeArticle,             nullptr,               nullptr,        P::OpenArticle,       C::Text,       M::None,    0, nullptr, &articleCell},
    {JXMessageTypeOfficialLogin,       nullptr,               nullptr,        P::None,              C::Text,       M::None,    0, nullptr, &loginReminderCell},
    {JXMessageTypeNewDeviceLogin,      nullptr,               nullptr,        P::None,              C::Text,       M::None,    0, nullptr, &loginReminderCell},
    // Rows that show nothing, read when played, opened or never.
    {JXMessageTypeLocation,            nullptr,               nullptr,        P::None,              C::Text,       M::None,    ReceiptWhenOpened, nullptr, nullptr},
    {JXMessageTypeIsRead,              nullptr,               nullptr,        P::None,              C::Text,       M::None,    ReceiptWhenOpened, nullptr, nullptr},
    {JXMessageTypeLinkNotice,          nullptr,               nullptr,        P::None,              C::Text,       M::None,    ReceiptWhenOpened, nullptr, nullptr},
};

} // namespace

// A plain scan comparing numbers, so a type number unknown to the enum simply finds nothing. The
// pointer leads into the static table: it stays valid for the whole run and is not the caller's to
// delete.
const Kind* of(int type) {
    for (const Kind& k : kKinds)
        if (k.type == type) return &k;
    return nullptr;
}

bool has(int type, Trait trait) {
    const Kind* k = of(type);
    // A type without an entry has no traits, so ReceiptWhenOpened is false for it too. For a file
    // the traits are 4 + 8 + 32 + 256 = 300, and 300 & 256 is not zero, so Transfers holds.
    return k && (k->traits & trait);
}

// None stands both for a type without an entry and for an entry without a press; a caller that
// must tell them apart asks of().
Press pressOf(int type) {
    const Kind* k = of(type);
    return k ? k->press : Press::None;
}

Content contentOf(int type) {
    const Kind* k = of(type);
    // Text is the fallback, so a row of unknown type still has its value taken from the message's
    // text, although its cell is the empty one.
    return k ? k->content : Content::Text;
}

Menu menuOf(int type) {
    const Kind* k = of(type);
    return k ? k->menu : Menu::None;
}

QString cellOf(const JXMessageObject& m, Layout layout) {
    const Kind* k = of(m.typeValue());
    QString cell;
    // A choosing function goes before the layout and is final: when it answers with an empty name,
    // the entry's cell columns are not tried. A reply in the alternative layout has no cell of its
    // own there and falls through to "FMReplyCell".
    if (k && k->choose) cell = k->choose(m);
    else if (k && layout == Layout::Alternative && k->altCell) cell = QLatin1String(k->altCell);
    else if (k && k->cell) cell = QLatin1String(k->cell);
    // Reached with an empty name by types without an entry, entries without a cell and empty
    // choices, so callers always get a cell name.
    return cell.isEmpty() ? QLatin1String(kEmptyCell) : cell;
}

const QStringList& cells(Layout layout) {
    static const auto list = [](Layout l) {
        // The empty cell goes in first by hand, since no entry names it although cellOf can answer
        // with it.
        QStringList out{QLatin1String(kEmptyCell)};
        for (const Kind& k : kKinds) {
            // Must prefer the cells in the same way as cellOf, or a row could ask for a name the
            // list lacks. Only the two columns are read: names that a choosing function returns,
            // such as "FMLoginMsgCell", are not collected.
            const char* cell = l == Layout::Alternative && k.altCell ? k.altCell : k.cell;
            // Several entries share a cell, so "JXTextCell" comes up three times in the chat
            // layout and is kept once; entries with a null cell add nothing.
            if (cell && !out.contains(QLatin1String(cell))) out << QLatin1String(cell);
        }
        return out;
    };
    // Both lists are built on the first call, whichever layout it asks for, and stay until the
    // program ends, so the returned reference can be kept.
    static const QStringList chat = list(Layout::Chat);
    static const QStringList alternative = list(Layout::Alternative);
    return layout == Layout::Alternative ? alternative : chat;
}

} // namespace FMChatKinds
