#pragma once

// Every name posted or observed through FMNotificationCenter. The strings are
// the ones the system has always used (odd spellings included): observers
// outside this code base match on them, so they never change.
namespace FMNotificationNames {

// The IM session's login state changed.
inline constexpr char xmppLoginNotifaction[] = "xmppLoginNotifaction";
// Not posted: a stored message is announced by FMChangeHub's New alone.
inline constexpr char xmppNewMsgNotifaction[] = "xmppNewMsgNotifaction";
// A burst of announcements ended or an offline batch landed: reload the list.
inline constexpr char xmppAllMsgNotifaction[] = "xmppAllMsgNotifaction";
// The server acknowledged one of our messages (object: the record).
inline constexpr char xmppReceiptNotifaction[] = "xmppReceiptNotifaction";
// One of our messages was not acknowledged in time (object: the record).
inline constexpr char xmppSendTimeOutNotifaction[] = "xmppSendTimeOutNotifaction";
// Our last sent message changed its conversation row (object: the record).
inline constexpr char xmppMyLastSendNotifaction[] = "xmppMyLastSendNotifaction";
// A received file's state changed (object: the record).
inline constexpr char xmppReceiveFileNotifaction[] = "xmppReceiveFileNotifaction";
// A group control message is about to be stored (object: the reminder).
inline constexpr char xmppRoomNotifaction[] = "xmppRoomNotifaction";
// The server acknowledged one of our read receipts (object: the receipt).
inline constexpr char MessageReadTypeReceiptNotification[] = "MessageReadTypeReceiptNotification";
// Not posted: a stored read receipt is the typed Read change of the message read.
inline constexpr char MessageReadTypeNotification[] = "MessageReadTypeNotification";
// Transfer received, transfer returned, QR-code payment notices (object: the record).
inline constexpr char kXMPPMessageTransferReceiveNotification[] = "kXMPPMessageTransferReceiveNotification";
inline constexpr char kXMPPMessageTransferBackNotification[] = "kXMPPMessageTransferBackNotification";
inline constexpr char kXMPPMessageQrPaymentNotification[] = "kXMPPMessageQrPaymentNotification";
// The peer is typing (object: the record).
inline constexpr char kXMPPMessageEnteringNotification[] = "kXMPPMessageEnteringNotification";
// Records pulled by the sequence repair (object: the frame body).
inline constexpr char kXMPPDidReceiveMessage[] = "kXMPPDidReceiveMessage";
// A sync task was stored for a conversation (object: the conversation id; JXSynTask::insert).
inline constexpr char kUpdateMsgSynTask[] = "kUpdateMsgSynTask";
// A burnt message is to be deleted (object: the record).
inline constexpr char kCellReadDelNotification[] = "kCellReadDelNotification";
// A download finished or failed (object: the record).
inline constexpr char kMsgDrawIsReceiveNotifaction[] = "kMsgDrawIsReceiveNotifaction";
// A room is to be left (object: the room).
inline constexpr char kQuitRoomNotifaction[] = "kQuitRoomNotifaction";
// Not posted: a wiped history is announced by its store write (the conversation's typed Reloaded).
inline constexpr char kRefreshChatLogNotif[] = "kRefreshChatLogNotif";
// A voice or video download was saved (object: the request).
inline constexpr char audiaoDownloadFinished[] = "audiaoDownloadFinished";
// The object-storage uploads were cancelled.
inline constexpr char KOssUpdateCancelNoti[] = "KOssUpdateCancelNoti";

// The friend or group list was fetched and stored (FMStoreChanges::listsRefreshed,
// with the conversation list's typed Reloaded).
inline constexpr char kMessageListRefresh[] = "kMessageListRefresh";
// Not posted: opening a chat is asked of the main screen (FMChatOpening).
inline constexpr char kFriendSendMessageBtnActionNotification[] = "kFriendSendMessageBtnActionNotification";
// A friend request row changed from an incoming event (object: the request).
inline constexpr char xmppNewRequestNotifaction[] = "xmppNewRequestNotifaction";

// A voice player started: every other one pauses (object: the player).
inline constexpr char kAllAudioPlayerPauseNotifaction[] = "kAllAudioPlayerPauseNotifaction";
// Every voice player stops (object: the player that asked, or none).
inline constexpr char kAllAudioPlayerStopNotifaction[] = "kAllAudioPlayerStopNotifaction";
// Answer the ringing call at once.
inline constexpr char kCallAnswerNotification[] = "kCallAnswerNotification";

} // namespace FMNotificationNames
