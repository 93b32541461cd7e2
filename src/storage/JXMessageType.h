#pragma once

#include <QtGlobal>
#include <span>

// The numbers carried in a message's `type` and in the wire field
// ChatMessage.type. They are shared with the servers and the phone clients:
// never renumber. Numbers without a name here have no meaning of their own.
enum JXMessageType : int {
    // content messages
    JXMessageTypeText = 1,
    JXMessageTypeImage = 2,
    JXMessageTypeVoice = 3,
    JXMessageTypeLocation = 4,
    JXMessageTypeSticker = 5,
    JXMessageTypeVideo = 6,
    JXMessageTypeAudioFile = 7,
    JXMessageTypeCard = 8,
    JXMessageTypeFile = 9,
    JXMessageTypeRemind = 10,          // grey notice line
    JXMessageTypeOfficialCard = 11,
    // receipts
    JXMessageTypeIsRead = 26,
    // payments and groups
    JXMessageTypeRedPacket = 28,
    JXMessageTypeTransfer = 29,
    JXMessageTypeRoomInviteConfirm = 45,
    JXMessageTypeSmallShare = 46,
    // articles, links, payment notices
    JXMessageTypeArticle = 80,
    JXMessageTypeArticle2 = 81,
    JXMessageTypeLink = 82,
    JXMessageTypeRedPacketTaken = 83,
    JXMessageTypeContentOnly84 = 84,
    JXMessageTypeContentOnly85 = 85,
    JXMessageTypeRedPacketExpired = 86,
    JXMessageTypeLinkNotice = 87,
    JXMessageTypeTransferReceived = 88,
    JXMessageTypeTransferReturned = 89,
    JXMessageTypePayment90 = 90,
    JXMessageTypePayment91 = 91,
    JXMessageTypePayment92 = 92,
    JXMessageTypePayment93 = 93,
    // replies and clean-up
    JXMessageTypeReply = 94,
    JXMessageTypeDeleteChatBefore = 96,
    // call signalling
    JXMessageTypeCallSignal = 99,
    JXMessageTypeAudioCallInvite = 100,
    JXMessageTypeAudioCallReady = 101,
    JXMessageTypeAudioCallAccept = 102,
    JXMessageTypeAudioCallCancel = 103,
    JXMessageTypeAudioCallEnd = 104,
    JXMessageTypeVideoCallInvite = 110,
    JXMessageTypeVideoCallReady = 111,
    JXMessageTypeVideoCallAccept = 112,
    JXMessageTypeVideoCallCancel = 113,
    JXMessageTypeVideoCallEnd = 114,
    JXMessageTypeVideoMeetingInvite = 115,
    JXMessageTypeCallSignal116 = 116,
    JXMessageTypeCallSignal117 = 117,
    JXMessageTypeCallSignal118 = 118,
    JXMessageTypeAudioMeetingInvite = 120,
    JXMessageTypeAudioMeetingSignal121 = 121,
    JXMessageTypeAudioMeetingSignal122 = 122,
    JXMessageTypeCallNoTimeout = 123,
    JXMessageTypeCallSignal124 = 124,
    JXMessageTypeScreenShareInvite = 140,
    JXMessageTypeScreenShareAccept = 142,
    JXMessageTypeScreenShareCancel = 143,
    JXMessageTypeScreenShareEnd = 144,
    JXMessageTypeScreenShareJoin = 145,
    // conversation signals
    JXMessageTypeTyping = 201,
    JXMessageTypeWithdraw = 202,
    // group files
    JXMessageTypeGroupFileUpload = 401,
    JXMessageTypeGroupFileDelete = 402,
    JXMessageTypeGroupFileDownload = 403,
    // friend events (the whole range 500-599 counts as friend events)
    JXMessageTypeFriendRequest = 500,
    JXMessageTypeFriendPass = 501,
    JXMessageTypeFriendFeedback = 502,
    JXMessageTypeFriendFollow = 503,
    JXMessageTypeFriendUnfollow = 504,
    JXMessageTypeFriendDelete = 505,
    JXMessageTypeFriendRecommend = 506,
    JXMessageTypeFriendBlacklist = 507,
    JXMessageTypeFriendAdded = 508,
    JXMessageTypeFriendUnblacklist = 509,
    // account and key events
    JXMessageTypeRefreshMyself = 800,
    JXMessageTypeRefreshUser = 801,
    JXMessageTypeRefreshGroupList = 802,
    JXMessageTypePublicKeysChanged = 803,
    JXMessageTypeGroupKeyRequest = 804,
    JXMessageTypeGroupKeyReply = 805,
    JXMessageTypeWipeGroupHistory = 806,
    JXMessageTypeDeleteGroupChatBefore = 888,
    // group events
    JXMessageTypeGroupNickname = 901,
    JXMessageTypeGroupName = 902,
    JXMessageTypeGroupDissolved = 903,
    JXMessageTypeGroupMemberLeft = 904,
    JXMessageTypeGroupNotice = 905,
    JXMessageTypeGroupMute = 906,
    JXMessageTypeGroupMemberJoined = 907,
    JXMessageTypeGroupEvent908 = 908,
    JXMessageTypeGroupEvent909 = 909,
    JXMessageTypeGroupControl910 = 910,
    JXMessageTypeGroupControl911 = 911,
    JXMessageTypeGroupControl912 = 912,
    JXMessageTypeGroupAdmin = 913,
    JXMessageTypeGroupLiveRoom = 914,
    JXMessageTypeGroupReadMode = 915,
    JXMessageTypeGroupTransferOwner = 925,
    JXMessageTypeGroupExpiry = 932,
    JXMessageTypeGroupAvatar = 933,
    JXMessageTypeGroupInfoChanged = 934,
    JXMessageTypeGroupInfoChanged946 = 946,
    // service notices
    JXMessageTypeServiceText = 980,
    JXMessageTypeOfficialLogin = 981,
    JXMessageTypeNewDeviceLogin = 982,
    // others
    JXMessageTypeUnreadSync = 1001,
    JXMessageTypeUnsupported1100 = 1100,
    JXMessageTypeAltText = 1200,
};

// The derived sets of type numbers, kept as data (inclusive ranges) so the
// tests and the callers read the same table.
namespace JXMessageTypes {

struct Range {
    qint64 lo;
    qint64 hi;
};

// `visible` is every number below 100 except 0 and 26, plus this table.
std::span<const Range> visibleExtra();
std::span<const Range> roomControl();
std::span<const Range> audioMeeting();
std::span<const Range> addFriend();
std::span<const Range> seqNo();
std::span<const Range> readDel();
std::span<const Range> noEncrypt();
std::span<const Range> nonsupport();

bool contains(std::span<const Range> set, qint64 type);

// The record's tests read the type as a 32-bit number (0 when absent).
bool isVisible(qint32 type);
bool isRoomControl(qint32 type);
bool isAudioMeeting(qint32 type);
bool isAddFriend(qint32 type);
bool isSeqNo(qint32 type);
// The tests of the message manager, the encryption and the IM session take
// the type as a 64-bit number.
bool isReadDel(qint64 type);
bool isNoEncrypt(qint64 type);
bool isNonsupport(qint64 type);
// The messages that carry a file (its name in `fileName`): pictures, voice,
// stickers, videos, audio files, files and the group file events.
bool carriesFile(qint64 type);
// The group events a history page keeps nothing of: their lines read only
// as the room tells them live (a member left or removed, a member joined,
// an administrator set, the owner transferred).
bool readsOnlyLive(qint32 type);

} // namespace JXMessageTypes
