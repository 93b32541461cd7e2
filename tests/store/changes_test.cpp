// Every store announcement posts its typed change through the change hub
// beside the named notification it has always posted.

#include "StoreTestSupport.h"

#include "foundation/FMChanges.h"
#include "foundation/FMNotificationNames.h"
#include "storage/FDBServer.h"
#include "storage/FMMessageExpiry.h"
#include "storage/FMMessageManager.h"

using namespace store_test;

namespace {

// What the hub carried while alive, as text: "message <conversation> <id> <flags>",
// "conversation <id> <flags>", "contact <id> <flags>".
struct HubLog {
    QStringList posts;
    FMSubscription a, b, c;
    HubLog() {
        auto& hub = FMChangeHub::shared();
        a = hub.messages().subscribe([this](const FMMessageUpdate& u) {
            posts << QStringLiteral("message %1 %2 %3").arg(u.conversationId, u.messageId).arg(u.flags);
        });
        b = hub.conversations().subscribe([this](const FMConversationUpdate& u) {
            posts << QStringLiteral("conversation %1 %2").arg(u.conversationId).arg(u.flags);
        });
        c = hub.contacts().subscribe([this](const FMContactUpdate& u) {
            posts << QStringLiteral("contact %1 %2").arg(u.userId).arg(u.flags);
        });
    }
};

} // namespace

class ChangeHubTest : public StoreTest {};

TEST_F(ChangeHubTest, StoreAnnouncementsPostTypedChanges) {
    using M = FMMessageUpdate;
    using C = FMConversationUpdate;
    struct Case {
        const char* name;
        QString notification; // still posted, once
        std::function<void(const std::shared_ptr<JXMessageObject>&)> act;
        QStringList expected;
    };
    const auto msg = [](int flags) { return QStringLiteral("message 20002 s1 %1").arg(flags); };
    const std::vector<Case> cases = {
        // A new message goes up on the typed channel alone.
        {"announced", QString(), [](auto m) { m->notifyNewMsg(); }, {msg(M::New)}},
        {"acknowledged", FMNotificationNames::xmppReceiptNotifaction, [](auto m) { m->notifyReceipt(); }, {msg(M::Sent)}},
        {"timed out", FMNotificationNames::xmppSendTimeOutNotifaction, [](auto m) { m->notifyTimeout(); },
         {msg(M::Failed)}},
        {"own last send", FMNotificationNames::xmppMyLastSendNotifaction, [](auto m) { m->notifyMyLastSend(); },
         {QStringLiteral("conversation 20002 %1").arg(C::Changed)}},
        {"file state", FMNotificationNames::xmppReceiveFileNotifaction, [](auto m) { m->notifyReceive(); },
         {msg(M::Received)}},
        {"download failed", FMNotificationNames::kMsgDrawIsReceiveNotifaction, [](auto m) { m->doSaveError(); },
         {msg(M::Received)}},
        {"burnt", QString(), [](auto m) { FMMessageManager::destoryAfterReadWithMsg(m); }, {msg(M::Deleted)}},
        {"history cleared", QString(), [](auto) { FDBServer::deleteAllMsg(kPeer, 1800000000.0); },
         {QStringLiteral("conversation 20002 %1").arg(C::Reloaded)}},
        {"burst ended", FMNotificationNames::xmppAllMsgNotifaction,
         [this](auto) {
             FMNewMsgBurst::shared().messageAnnounced();
             clock.advance(1000);
         },
         {QStringLiteral("conversation  %1").arg(C::Reloaded)}},
        // The reload after announced messages names their conversations.
        {"burst of a message ended", FMNotificationNames::xmppAllMsgNotifaction,
         [this](auto m) {
             m->notifyNewMsg();
             clock.advance(1000);
         },
         {msg(M::New), QStringLiteral("conversation 20002 %1").arg(C::Changed)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreTest::SetUp(); // the same account, its file emptied
        // Sent by me to the peer (its conversation is the peer's).
        auto m = incoming("s1");
        m->setFromUserId(kMe);
        m->setToUserId(kPeer);
        ASSERT_TRUE(m->insert());
        clock.clearDue(); // no burst check left over from the case before
        FMNewMsgBurst::shared().setUnreloadMsgCount(0);
        Observed named(c.notification.isEmpty() ? QStringLiteral("-") : c.notification);
        HubLog hub;
        c.act(m);
        EXPECT_EQ(hub.posts, c.expected);
        if (!c.notification.isEmpty()) {
            EXPECT_EQ(named.posts.size(), 1);
        }
    }
}
