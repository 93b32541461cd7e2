// Two clients against the test server program in demo mode: Demo One
// answers Demo Two's question with a quoted reply, withdraws it, replies
// again and deletes that reply, each from the menu a right click on the
// bubble opens. Demo Two (this program again, QUIB_QUOTEDREPLY names the
// role and the API address) keeps the chat open: each reply arrives, the
// withdrawn one turns into the notice line without reopening anything, the
// deleted one (gone only from Demo One's own chat) stays, as a line Demo One
// writes after the delete proves. How soon the other screen follows is
// measured by bench/live_follow.
//
// Demo One tells Demo Two each act on Demo Two's input, one word a line;
// Demo Two prints what it saw. With QUIB_SCREENSHOT_DIR set, both save
// their windows.
#include "DemoClients.h"

#include "presentation/FMChatRows.h"
#include "ui/chat/FMChatBars.h"
#include "ui/chat/FMChatWindowActions.h"
#include "ui/chat/JXBaseChatCell.h"
#include "support/HistoryRow.h"

#include <QMenu>
#include <QMessageBox>

using namespace democlients;

namespace {

constexpr char kRoleVariable[] = "QUIB_QUOTEDREPLY";

const QString kQuestion = QStringLiteral("Where shall we meet?");
const QString kReply = QStringLiteral("At the station");
const QString kSecondReply = QStringLiteral("Or at the bridge");
// Written after the delete: whatever the delete sent reached Demo Two before it.
const QString kAfterDelete = QStringLiteral("See you there");

QList<QMessageBox*> shownAlerts() {
    QList<QMessageBox*> out;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) out << box;
    return out;
}

// The id of the newest row of `type` from `from` with these words, or empty.
QString rowWith(JXChatViewController* chat, const QString& from, int type, const QString& content) {
    FMChatHistoryModel* model = chat->viewModel()->history();
    for (int r = model->rowCount() - 1; r >= 0; --r)
        if (const auto m = model->messageAt(r); m && m->fromUserId() == from && m->typeValue() == type &&
                                                m->content == content)
            return m->messageId;
    return {};
}

std::shared_ptr<JXMessageObject> messageOf(JXChatViewController* chat, const QString& id) {
    FMChatHistoryModel* model = chat->viewModel()->history();
    const int row = quibtest::rowOfId(*model, id);
    return row < 0 ? nullptr : model->messageAt(row);
}

// A right click on the bubble of the row, then a click on the menu's
// `action` item.
void chooseFromMenu(JXChatViewController* chat, const QString& messageId, int action) {
    FMChatHistoryModel* model = chat->viewModel()->history();
    const int row = quibtest::rowOfId(*model, messageId);
    ASSERT_GE(row, 0) << "the row is shown";
    FMListView* table = chat->tableView();
    const QModelIndex index = model->index(row);
    table->scrollTo(index);
    // Rows measured and the list scrolled as it goes: the row stays where
    // it was found for one more pass of the events, inside the view.
    QRect at;
    ASSERT_TRUE(waitUntil([&] {
        const QRect before = table->visualRect(index);
        QCoreApplication::processEvents();
        at = table->visualRect(index);
        return at == before && table->viewport()->rect().contains(at.center());
    }, kStepMs)) << "the row rests in view";
    const auto* kind = dynamic_cast<const JXBaseChatCell*>(table->rowDelegate()->kindAt(index));
    ASSERT_TRUE(kind);
    const QRect bubble =
        kind->layout(JXBaseChatCell::valueOf(index), kind->contentRectOf(at, index)).bubble;
    QTest::mousePress(table->viewport(), Qt::RightButton, {}, bubble.center());
    QMenu* menu = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible()) menu = m;
        return menu != nullptr;
    }, kStepMs)) << "the bubble's menu shows";
    QAction* item = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == FMChatRows::menuTitle(action)) item = a;
    ASSERT_TRUE(item) << "the menu offers " << FMChatRows::menuTitle(action).toStdString();
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    QCoreApplication::processEvents();
}

// --- Demo Two: asks, then watches ----------------------------------------------

void watch(const QString& api) {
    DemoClient two(kTwo);
    two.launch(api);
    ASSERT_NO_FATAL_FAILURE(two.signInThroughTheLoginWindow());
    JXChatViewController* chat = two.open(kOne.userId);
    ASSERT_TRUE(chat);
    ASSERT_NO_FATAL_FAILURE(DemoClient::write(chat, kQuestion));
    tell("READY");

    ASSERT_TRUE(waitUntil([] { return heard("replied"); }, 8 * kStepMs));
    QString reply;
    EXPECT_TRUE(waitUntil([&] { return !(reply = rowWith(chat, kOne.userId, 94, kReply)).isEmpty(); }, kStepMs))
        << "the quoted reply arrived";
    two.shoot(two.app->window(), "quoted-reply-" + kTwo.userId);
    tell("SAW-replied");

    ASSERT_TRUE(waitUntil([] { return heard("withdrawn"); }, 4 * kStepMs));
    EXPECT_TRUE(waitUntil([&] {
        const auto m = messageOf(chat, reply);
        return m && m->typeValue() == 10 && rowWith(chat, kOne.userId, 94, kReply).isEmpty();
    }, kStepMs)) << "the reply turned into the notice line";
    two.shoot(two.app->window(), "quoted-reply-withdrawn-" + kTwo.userId);
    tell("SAW-withdrawn");

    ASSERT_TRUE(waitUntil([] { return heard("replied-again"); }, 4 * kStepMs));
    QString second;
    EXPECT_TRUE(waitUntil([&] { return !(second = rowWith(chat, kOne.userId, 94, kSecondReply)).isEmpty(); },
                          kStepMs))
        << "the second reply arrived";
    tell("SAW-replied-again");

    ASSERT_TRUE(waitUntil([] { return heard("deleted"); }, 4 * kStepMs));
    EXPECT_TRUE(waitUntil([&] { return !rowWith(chat, kOne.userId, 1, kAfterDelete).isEmpty(); }, kStepMs))
        << "the line written after the delete arrived";
    const auto kept = messageOf(chat, second);
    EXPECT_TRUE(kept && kept->typeValue() == 94) << "deleted only from Demo One's own chat";
    tell("SAW-deleted");
}

// --- Demo One: replies, withdraws, deletes -------------------------------------

// "回复" on the question, the words, Return: answers the reply's id once
// the server took it.
QString replyTo(JXChatViewController* chat, const QString& questionId, const QString& words) {
    chooseFromMenu(chat, questionId, FMChatRows::Reply);
    FMChatQuoteView* quote = chat->windowActions()->quoteInputView();
    EXPECT_TRUE(quote->isQuote()) << "the quote bar shows";
    DemoClient::write(chat, words);
    QString id;
    EXPECT_TRUE(waitUntil([&] {
        id = rowWith(chat, kOne.userId, 94, words);
        const auto m = id.isEmpty() ? nullptr : messageOf(chat, id);
        return m && m->isSend.toInt() == 1;
    }, kStepMs)) << "the reply was sent and taken";
    return id;
}

void act(DemoClient& one, Acting& peer) {
    JXChatViewController* chat = one.open(kTwo.userId);
    ASSERT_TRUE(chat);
    QString question;
    ASSERT_TRUE(waitUntil([&] { return !(question = rowWith(chat, kTwo.userId, 1, kQuestion)).isEmpty(); }, kStepMs));

    const QString reply = replyTo(chat, question, kReply);
    ASSERT_FALSE(reply.isEmpty());
    one.shoot(one.app->window(), "quoted-reply-" + kOne.userId);
    peer.told("replied");

    ASSERT_NO_FATAL_FAILURE(chooseFromMenu(chat, reply, FMChatRows::Withdraw));
    EXPECT_TRUE(waitUntil([&] {
        const auto m = messageOf(chat, reply);
        return m && m->typeValue() == 10;
    }, kStepMs)) << "withdrawn: the notice line";
    EXPECT_TRUE(shownAlerts().isEmpty()) << "nothing refused";
    peer.told("withdrawn");

    const QString second = replyTo(chat, question, kSecondReply);
    ASSERT_FALSE(second.isEmpty());
    peer.told("replied-again");
    ASSERT_NO_FATAL_FAILURE(chooseFromMenu(chat, second, FMChatRows::Delete));
    EXPECT_TRUE(waitUntil([&] { return quibtest::rowOfId(*chat->viewModel()->history(), second) < 0; }, kStepMs))
        << "deleted: the row went";
    EXPECT_TRUE(shownAlerts().isEmpty()) << "nothing refused";
    one.shoot(one.app->window(), "quoted-reply-deleted-" + kOne.userId);
    ASSERT_NO_FATAL_FAILURE(DemoClient::write(chat, kAfterDelete));
    EXPECT_TRUE(waitUntil([&] {
        const QString id = rowWith(chat, kOne.userId, 1, kAfterDelete);
        const auto m = id.isEmpty() ? nullptr : messageOf(chat, id);
        return m && m->isSend.toInt() == 1;
    }, kStepMs)) << "the line after the delete was sent and taken";
    peer.told("deleted");
}

// A walk of the two: Demo Two's part in another process (this program
// again, `roleVariable` naming its role and the API address), Demo One's
// here once Demo Two says it is ready; Demo Two's exit code is its verdict.
void walkWithDemoTwo(const char* roleVariable, const QString& test, const QString& language,
                     const std::function<void(const QString& api)>& demoTwo,
                     const std::function<void(DemoClient&, Acting&)>& demoOne) {
    const QString role = qEnvironmentVariable(roleVariable);
    if (!role.isEmpty()) {
        demoTwo(role.section(',', 1));
        return;
    }
    QProcess server;
    const QString api = startServer(server);
    ASSERT_FALSE(api.isEmpty()) << "the test server started";
    QProcess two;
    startPeer(two, roleVariable, "2", api, test);
    ASSERT_TRUE(two.waitForStarted(5000));
    QByteArray log;
    {
        DemoClient one(kOne);
        one.launch(api, language);
        ASSERT_NO_FATAL_FAILURE(one.signInThroughTheLoginWindow());
        Acting peer(two, log);
        ASSERT_TRUE(waitUntil([&] { return peer.said("READY") || two.state() == QProcess::NotRunning; }, 6 * kStepMs))
            << "Demo Two is ready\n" << log.toStdString();
        ASSERT_TRUE(peer.said("READY")) << log.toStdString();
        ASSERT_NO_FATAL_FAILURE(demoOne(one, peer));
    }
    waitUntil([&] { return two.state() == QProcess::NotRunning; }, 4 * kStepMs);
    const bool ended = two.state() == QProcess::NotRunning;
    stop(two);
    log += two.readAll();
    EXPECT_TRUE(ended) << "Demo Two finished in time\n" << log.toStdString();
    EXPECT_EQ(two.exitCode(), 0) << "Demo Two saw every change\n" << log.toStdString();
    stop(server);
}

} // namespace

TEST(QuotedReplyClients, AQuotedReplyIsWithdrawnForBothAndDeletedForOneself) {
    walkWithDemoTwo(kRoleVariable, "QuotedReplyClients.AQuotedReplyIsWithdrawnForBothAndDeletedForOneself", QString(),
                    watch, act);
}

// --- a quoted message recalled ---------------------------------------------------
//
// Demo One tells Demo Two something, Demo Two answers quoting it, and Demo
// One recalls it. On both screens, left open throughout, the quote of the
// answer then says the message was recalled, as the recalled row does, and
// the recalled words are nowhere: not in a row, not in a quote, not in the
// conversation list. Demo Two (this program again, QUIB_RECALLEDQUOTE names
// the role and the API address) quotes and then looks.

namespace {

constexpr char kRecalledRoleVariable[] = "QUIB_RECALLEDQUOTE";
const QString kSecret = QStringLiteral("The door code is 4711");
const QString kAnswer = QStringLiteral("Noted, thanks");

// Every text the chat's rows and the conversation list show on `c`'s
// window, and the quote bar's title while the bar is open.
QStringList shownTexts(DemoClient& c, JXChatViewController* chat) {
    QStringList out;
    FMChatHistoryModel* history = chat->viewModel()->history();
    for (int r = 0; r < history->rowCount(); ++r) {
        const auto v = history->index(r).data(FMRowModel::RowValueRole).value<FMChatRowValue>();
        out << v.text << v.quote << v.title << v.caption;
    }
    auto* list = c.app->mainVC()->conversationList()->model();
    for (int r = 0; list && r < list->rowCount(); ++r)
        out << list->data(list->index(r), FMConversationListModel::LastMessageRole).toString();
    FMChatQuoteView* bar = chat->windowActions()->quoteInputView();
    if (auto* title = bar->findChild<QLabel*>(QStringLiteral("quoteTitle")); title && bar->isQuote())
        out << title->text();
    return out;
}

bool showsSecret(DemoClient& c, JXChatViewController* chat) {
    const QStringList texts = shownTexts(c, chat);
    return std::any_of(texts.begin(), texts.end(), [](const QString& t) { return t.contains(QStringLiteral("4711")); });
}

// The quote line of the answer, and the text of the recalled message's row.
FMChatRowValue valueOf(JXChatViewController* chat, const QString& id) {
    FMChatHistoryModel* history = chat->viewModel()->history();
    const int row = quibtest::rowOfId(*history, id);
    return row < 0 ? FMChatRowValue() : history->index(row).data(FMRowModel::RowValueRole).value<FMChatRowValue>();
}

// Both screens: the answer's quote is the recalled row's notice, and the
// words show nowhere.
bool showsTheRecall(DemoClient& c, JXChatViewController* chat, const QString& secretId, const QString& answerId) {
    const FMChatRowValue recalled = valueOf(chat, secretId);
    const FMChatRowValue answer = valueOf(chat, answerId);
    return recalled.type == 10 && !recalled.text.trimmed().isEmpty() && answer.quote == recalled.text &&
           !showsSecret(c, chat);
}

// --- Demo Two: quotes, then watches -------------------------------------------------

void quoteAndWatch(const QString& api) {
    DemoClient two(kTwo);
    two.launch(api, "en");
    ASSERT_NO_FATAL_FAILURE(two.signInThroughTheLoginWindow());
    JXChatViewController* chat = two.open(kOne.userId);
    ASSERT_TRUE(chat);
    tell("READY");

    ASSERT_TRUE(waitUntil([] { return heard("told"); }, 8 * kStepMs));
    QString secret;
    ASSERT_TRUE(waitUntil([&] { return !(secret = rowWith(chat, kOne.userId, 1, kSecret)).isEmpty(); }, kStepMs))
        << "the message arrived";
    ASSERT_NO_FATAL_FAILURE(chooseFromMenu(chat, secret, FMChatRows::Reply));
    ASSERT_TRUE(chat->windowActions()->quoteInputView()->isQuote()) << "the quote bar shows";
    ASSERT_NO_FATAL_FAILURE(DemoClient::write(chat, kAnswer));
    QString answer;
    ASSERT_TRUE(waitUntil([&] {
        answer = rowWith(chat, kTwo.userId, 94, kAnswer);
        const auto m = answer.isEmpty() ? nullptr : messageOf(chat, answer);
        return m && m->isSend.toInt() == 1;
    }, kStepMs)) << "the answer was sent and taken";
    EXPECT_TRUE(valueOf(chat, answer).quote.contains(kSecret)) << "quoting the words, before the recall";
    tell("SAW-told");

    ASSERT_TRUE(waitUntil([] { return heard("recalled"); }, 4 * kStepMs));
    EXPECT_TRUE(waitUntil([&] { return showsTheRecall(two, chat, secret, answer); }, kStepMs))
        << "the quote says it was recalled: " << valueOf(chat, answer).quote.toStdString() << " / "
        << shownTexts(two, chat).join(" | ").toStdString();
    two.shoot(two.app->window(), "recalled-quote-" + kTwo.userId);
    tell("SAW-recalled");
}

// --- Demo One: tells, sees the answer, recalls ------------------------------------------

void tellAndRecall(DemoClient& one, Acting& peer) {
    JXChatViewController* chat = one.open(kTwo.userId);
    ASSERT_TRUE(chat);
    ASSERT_NO_FATAL_FAILURE(DemoClient::write(chat, kSecret));
    QString secret;
    ASSERT_TRUE(waitUntil([&] {
        secret = rowWith(chat, kOne.userId, 1, kSecret);
        const auto m = secret.isEmpty() ? nullptr : messageOf(chat, secret);
        return m && m->isSend.toInt() == 1;
    }, kStepMs)) << "sent and taken";
    peer.told("told");
    QString answer;
    ASSERT_TRUE(waitUntil([&] { return !(answer = rowWith(chat, kTwo.userId, 94, kAnswer)).isEmpty(); }, kStepMs))
        << "Demo Two's answer arrived";
    EXPECT_TRUE(valueOf(chat, answer).quote.contains(kSecret)) << "quoting the words, before the recall";

    ASSERT_NO_FATAL_FAILURE(chooseFromMenu(chat, secret, FMChatRows::Withdraw));
    EXPECT_TRUE(waitUntil([&] { return showsTheRecall(one, chat, secret, answer); }, kStepMs))
        << "the quote says it was recalled: " << valueOf(chat, answer).quote.toStdString() << " / "
        << shownTexts(one, chat).join(" | ").toStdString();
    EXPECT_TRUE(shownAlerts().isEmpty()) << "nothing refused";
    one.shoot(one.app->window(), "recalled-quote-" + kOne.userId);
    peer.told("recalled");
}

} // namespace

TEST(QuotedReplyClients, ARecalledMessageLeavesItsWordsInNoQuoteOnEitherScreen) {
    walkWithDemoTwo(kRecalledRoleVariable, "QuotedReplyClients.ARecalledMessageLeavesItsWordsInNoQuoteOnEitherScreen",
                    "en", quoteAndWatch, tellAndRecall);
}
