// The notification names are the system's own strings: observers match on
// them, so each constant must keep its exact spelling.

#include "foundation/FMNotificationNames.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

// Compares the constants with literal copies of their text, so a change to a constant's value
// fails here until the table is changed too. It then checks that no two share a string, which
// would deliver one notification to the other's observers.
TEST(NotificationNames, KeepTheirSpelling) {
    namespace N = FMNotificationNames;
    // Odd spellings such as "Notifaction" and "audiaoDownloadFinished" are part of the values and
    // must not be tidied. A constant is covered by having a row here, so a new one needs its own.
    const std::pair<const char*, const char*> names[] = {
        {N::xmppLoginNotifaction, "xmppLoginNotifaction"},
        {N::xmppNewMsgNotifaction, "xmppNewMsgNotifaction"},
        {N::xmppAllMsgNotifaction, "xmppAllMsgNotifaction"},
        {N::xmppReceiptNotifaction, "xmppReceiptNotifaction"},
        {N::xmppSendTimeOutNotifaction, "xmppSendTimeOutNotifaction"},
        {N::xmppMyLastSendNotifaction, "xmppMyLastSendNotifaction"},
        {N::xmppReceiveFileNotifaction, "xmppReceiveFileNotifaction"},
        {N::xmppRoomNotifaction, "xmppRoomNotifaction"},
        {N::MessageReadTypeReceiptNotification, "MessageReadTypeReceiptNotification"},
        {N::kXMPPMessageEnteringNotification, "kXMPPMessageEnteringNotification"},
        {N::kXMPPDidReceiveMessage, "kXMPPDidReceiveMessage"},
        {N::kCellReadDelNotification, "kCellReadDelNotification"},
        {N::kMsgDrawIsReceiveNotifaction, "kMsgDrawIsReceiveNotifaction"},
        {N::kQuitRoomNotifaction, "kQuitRoomNotifaction"},
        {N::kRefreshChatLogNotif, "kRefreshChatLogNotif"},
        {N::audiaoDownloadFinished, "audiaoDownloadFinished"},
        {N::KOssUpdateCancelNoti, "KOssUpdateCancelNoti"},
        {N::kMessageListRefresh, "kMessageListRefresh"},
        {N::kUpdateMsgSynTask, "kUpdateMsgSynTask"},
        {N::kFriendSendMessageBtnActionNotification, "kFriendSendMessageBtnActionNotification"},
        {N::xmppNewRequestNotifaction, "xmppNewRequestNotifaction"},
        {N::MessageReadTypeNotification, "MessageReadTypeNotification"},
        {N::kXMPPMessageTransferReceiveNotification, "kXMPPMessageTransferReceiveNotification"},
        {N::kXMPPMessageTransferBackNotification, "kXMPPMessageTransferBackNotification"},
        {N::kXMPPMessageQrPaymentNotification, "kXMPPMessageQrPaymentNotification"},
    };
    // Holds std::string so that duplicates are found by text; a set of const char* would compare
    // addresses.
    std::set<std::string> distinct;
    for (const auto& [constant, spelling] : names) {
        // STREQ compares characters, where EXPECT_EQ on two char pointers would compare addresses.
        EXPECT_STREQ(constant, spelling);
        distinct.insert(constant);
    }
    // With 25 rows, two equal strings would leave 24 entries.
    EXPECT_EQ(distinct.size(), std::size(names));
}
