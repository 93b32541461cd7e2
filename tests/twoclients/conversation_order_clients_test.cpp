// Two clients against the test server program in demo mode read their
// conversation in one order: the demo's messages, sent within one
// millisecond, and a question and its answer written while both chats are
// open. Demo Two (this program again, QUIB_ORDERCLIENTS names the role and
// the API address) prints the ids its chat window shows, in order; Demo One
// compares them with its own, neither window reopened.
#include "DemoClients.h"

using namespace democlients;

namespace {

constexpr char kRoleVariable[] = "QUIB_ORDERCLIENTS";
const QString kQuestion = QStringLiteral("Shall we order lunch?");
const QString kAnswer = QStringLiteral("Yes, noodles please");

// Rows of the demo, the question and the answer: the walk's whole chat.
constexpr int kRows = 5;

// --- Demo Two: answers the question at once, then says what it shows -------

void answer(const QString& api) {
    DemoClient two(kTwo);
    two.launch(api);
    ASSERT_NO_FATAL_FAILURE(two.signInThroughTheLoginWindow());
    JXChatViewController* chat = two.open(kOne.userId);
    ASSERT_TRUE(chat);
    ASSERT_TRUE(waitUntil([&] { return chat->viewModel()->history()->rowCount() >= 3; }, kStepMs));
    tell("READY");
    ASSERT_TRUE(waitUntil([&] { return hasText(chat, kOne.userId, kQuestion); }, 4 * kStepMs));
    ASSERT_NO_FATAL_FAILURE(DemoClient::write(chat, kAnswer));
    ASSERT_TRUE(waitUntil([&] {
        FMChatHistoryModel* model = chat->viewModel()->history();
        const auto last = model->rowCount() ? model->messageAt(model->rowCount() - 1) : nullptr;
        return last && last->content == kAnswer && last->isSend.toInt() == 1;
    }, kStepMs)) << "the answer was sent and taken";
    ASSERT_TRUE(waitUntil([] { return heard("answered"); }, 4 * kStepMs));
    tell("ORDER " + shownIds(chat).join(',').toUtf8() + " END");
    tell("SAW-answered");
}

} // namespace

TEST(OrderClients, BothReadTheirConversationInOneOrder) {
    const QString role = qEnvironmentVariable(kRoleVariable);
    if (!role.isEmpty()) {
        answer(role.section(',', 1));
        return;
    }
    QProcess server;
    const QString api = startServer(server);
    ASSERT_FALSE(api.isEmpty()) << "the test server started";
    QProcess two;
    startPeer(two, kRoleVariable, "2", api, "OrderClients.BothReadTheirConversationInOneOrder");
    ASSERT_TRUE(two.waitForStarted(5000));
    QByteArray log;
    {
        DemoClient one(kOne);
        one.launch(api);
        ASSERT_NO_FATAL_FAILURE(one.signInThroughTheLoginWindow());
        Acting peer(two, log);
        ASSERT_TRUE(waitUntil([&] { return peer.said("READY") || two.state() == QProcess::NotRunning; }, 6 * kStepMs))
            << "Demo Two opened the chat\n" << log.toStdString();
        JXChatViewController* chat = one.open(kTwo.userId);
        ASSERT_TRUE(chat);
        ASSERT_NO_FATAL_FAILURE(DemoClient::write(chat, kQuestion));
        ASSERT_TRUE(waitUntil([&] { return hasText(chat, kTwo.userId, kAnswer); }, 4 * kStepMs))
            << "the answer arrived\n" << log.toStdString();
        peer.told("answered");
        const auto order = QRegularExpression("QUIB-PEER-ORDER (\\S*) END").match(QString::fromUtf8(log));
        ASSERT_TRUE(order.hasMatch()) << log.toStdString();
        // Her own first message comes by the number gap's pull, which may
        // land after the answer on a busy machine: waited for, then compared.
        waitUntil([&] { return shownIds(chat).size() >= kRows; }, 4 * kStepMs);
        const QStringList mine = shownIds(chat);
        EXPECT_EQ(mine.size(), kRows) << mine.join(',').toStdString();
        EXPECT_EQ(mine, order.captured(1).split(',')) << "Demo One: " << mine.join(',').toStdString()
                                                      << "\nDemo Two: " << order.captured(1).toStdString();
        one.shoot(one.app->window(), "order-" + kOne.userId);
    }
    waitUntil([&] { return two.state() == QProcess::NotRunning; }, 4 * kStepMs);
    const bool ended = two.state() == QProcess::NotRunning;
    stop(two);
    log += two.readAll();
    stop(server);
    ASSERT_TRUE(ended) << "Demo Two finished in time\n" << log.toStdString();
    EXPECT_EQ(two.exitCode(), 0) << log.toStdString();
}
