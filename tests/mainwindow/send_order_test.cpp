// Where an own message lists: a text typed and sent right after a friend's
// message elsewhere heads the list, whatever this client reckons the
// server's clock to be, and the time it carries to the server is the time
// its row keeps.
#include "MainWindowFixture.h"

#include "im/JXXMPP.h"
#include "presentation/FMChatHistoryModel.h"
#include "presentation/FMChatViewModel.h"
#include "storage/FDBServer.h"
#include "storage/JXMessageObject.h"
#include "ui/chat/JXChatViewController.h"
#include "ui/chat/input/FMChatInputView.h"
#include "ui/chat/input/FMChatTextView.h"
#include "ui/chat/input/FMMentionListViewController.h"
#include "ui/kit/FMNavigationController.h"
#include "support/StoredMessage.h"

#include <cmath>

using namespace mainwindowtest;

namespace {

double storedTimeOf(const QString& conversation, const QString& messageId) {
    const auto m = quibtest::fetchedMessage(conversation, messageId);
    return m ? m->timeSend.toDouble() : 0;
}

} // namespace

TEST_F(MainWindowTest, AnOwnSendListsAboveWhatCameBeforeItWhenTheServerClockSeemsBehind) {
    // The replies put the server's clock three seconds behind this desktop's
    // while the friends' messages are stamped by clocks that run right: this
    // client's reckoning is behind theirs, as after slow replies.
    const auto& alice = addAccount();
    const auto& bob = addAccount();
    const auto& carol = addAccount();
    befriend(alice, "Alice", bob, "Bob");
    befriend(alice, "Alice", carol, "Carol");
    api.setClockOffsetMs(-3000);
    ASSERT_TRUE(signInOnline(alice));

    sendText(bob.userId, alice.userId, "from bob", "order-bob");
    ASSERT_TRUE(waitUntil([&] { return rowOf(bob.userId) >= 0; }, 10000));
    clickRow(bob.userId);
    JXChatViewController* chat = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        const auto shown = main()->detailsNavigationController()->childViewControllers();
        chat = shown.isEmpty() ? nullptr : qobject_cast<JXChatViewController*>(shown.first());
        return chat && chat->conversationId() == bob.userId && chat->viewModel();
    }));

    // Carol writes; her row goes on top. Alice answers Bob at once.
    sendText(carol.userId, alice.userId, "from carol", "order-carol");
    ASSERT_TRUE(waitUntil([&] { return rowOf(carol.userId) == 0; }, 10000));
    FMChatTextView* text = chat->inputArea()->findChild<FMChatInputView*>()->textView();
    QTest::mouseClick(text->viewport(), Qt::LeftButton);
    QTest::keyClicks(text, "answer to bob");
    QTest::keyClick(text, Qt::Key_Return);

    FMChatHistoryModel* history = chat->viewModel()->history();
    std::shared_ptr<JXMessageObject> mine;
    ASSERT_TRUE(waitUntil([&] {
        mine = history->rowCount() ? history->messageAt(history->rowCount() - 1) : nullptr;
        return mine && mine->content == "answer to bob" && mine->isSend.toInt() == 1;
    }, 10000)) << "the answer was sent and taken";
    EXPECT_TRUE(waitUntil([&] { return rowOf(bob.userId) == 0; }, 10000))
        << "the conversation just answered heads the list";
    EXPECT_GT(storedTimeOf(bob.userId, mine->messageId), storedTimeOf(carol.userId, "order-carol"))
        << "sent after Carol's message came";

    // The time the server got is the time the row keeps.
    const auto taken = im.chatsTaken(alice.userId);
    ASSERT_FALSE(taken.isEmpty());
    Message::ChatMessage wire;
    ASSERT_TRUE(wire.ParseFromArray(taken.last().constData(), int(taken.last().size())));
    EXPECT_EQ(QString::fromStdString(wire.messagehead().messageid()), mine->messageId);
    EXPECT_EQ(wire.timesend(), std::llround(storedTimeOf(bob.userId, mine->messageId) * 1000));
}
