// The change hub: one typed subject per kind, subscriptions ended by token
// or context, updates without flags never sent.

#include "foundation/FMChanges.h"

#include <QObject>
#include <gtest/gtest.h>

TEST(ChangeHub, DeliversTypedUpdatesToLiveSubscribers) {
    // The hub is shared by the whole process, so the zero counts at the end also need every
    // earlier test in it to have ended its subscriptions.
    auto& hub = FMChangeHub::shared();
    QList<FMMessageUpdate> byToken, byContext;
    QList<FMConversationUpdate> conversations;
    QList<FMContactUpdate> contacts;
    auto* context = new QObject;
    {
        FMSubscription token = hub.messages().subscribe([&](const FMMessageUpdate& u) { byToken << u; });
        // No token is kept here: this subscription lives as long as context does, while the other
        // three end with the tokens of this block.
        hub.messages().subscribe(context, [&](const FMMessageUpdate& u) { byContext << u; });
        FMSubscription c = hub.conversations().subscribe([&](const FMConversationUpdate& u) { conversations << u; });
        FMSubscription k = hub.contacts().subscribe([&](const FMContactUpdate& u) { contacts << u; });

        FMChangeHub::postMessage({"20002", "40004", "m1"}, FMMessageUpdate::Sent | FMMessageUpdate::Read);
        FMChangeHub::postMessage({"20002", "40004", "m2"}, 0); // nothing changed: not sent
        FMChangeHub::postConversation(QString(), FMConversationUpdate::Reloaded);
        FMChangeHub::postContact("30003", FMContactUpdate::Changed);
        delete context;
        // The tokens are still in scope but context is gone, so m3 reaches byToken and not
        // byContext.
        FMChangeHub::postMessage({"20002", "40004", "m3"}, FMMessageUpdate::New);
    }
    FMChangeHub::postMessage({"20002", "40004", "m4"}, FMMessageUpdate::New); // every subscription has ended

    const FMMessageUpdate first{"20002", "40004", "m1", FMMessageUpdate::Sent | FMMessageUpdate::Read};
    // No event loop runs between the posts and these checks, so subscribers must be called before
    // a post returns. Queued delivery would leave the lists empty, and m1 would miss byContext
    // once context is deleted.
    EXPECT_EQ(byToken, (QList<FMMessageUpdate>{first, {"20002", "40004", "m3", FMMessageUpdate::New}}));
    EXPECT_EQ(byContext, QList<FMMessageUpdate>{first});
    EXPECT_TRUE(first.has(FMMessageUpdate::Read));
    EXPECT_FALSE(first.has(FMMessageUpdate::New));
    EXPECT_EQ(conversations, (QList<FMConversationUpdate>{{QString(), FMConversationUpdate::Reloaded}}));
    EXPECT_EQ(contacts, (QList<FMContactUpdate>{{"30003", FMContactUpdate::Changed}}));
    EXPECT_EQ(hub.messages().subscriberCount(), 0u);
    EXPECT_EQ(hub.conversations().subscriberCount(), 0u);
    EXPECT_EQ(hub.contacts().subscriberCount(), 0u);
}
