// A reply's quote shows the quoted message as this client keeps it: a
// friend's or a member's reply that quotes a kept message with other words
// shows the kept words under the name of who wrote them, and a reply quoting
// a message not kept here shows the words it carries until that message
// arrives. The friend and the members are played over the test IM server;
// the user writes through the chat's input.
#include "ActionsFixture.h"

#include "presentation/FMChatRows.h"
#include "ui/chat/input/FMChatTextView.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace actionstest;
using chattest::newId;
using chattest::uniqueUserId;

namespace {

// The quoted message as the replier's client puts it into its reply, with
// the words it chooses.
QString quoting(const FMMessageKey& quoted, const QString& name, const QString& words, bool group) {
    const QJsonObject o{{"messageId", quoted.messageId}, {"fromUserId", quoted.senderId},
                        {"fromUserName", name},          {"toUserId", quoted.conversationId},
                        {"type", 1},                     {"content", words},
                        {"isGroup", group ? 1 : 0}};
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

class KeptQuotes : public ActionsFixture {
protected:
    // The row of the message as the chat shows it (none: empty).
    FMChatRowValue shown(JXChatViewController* chat, const FMMessageKey& key) {
        FMChatHistoryModel* h = chat->viewModel()->history();
        const int row = h->rowOf(key);
        return row < 0 ? FMChatRowValue() : h->index(row).data(FMRowModel::RowValueRole).value<FMChatRowValue>();
    }
    // Whether the reply's quote reads "<name>:<words>" (the separator as the
    // interface's language writes it).
    bool quotes(JXChatViewController* chat, const FMMessageKey& reply, const QString& name, const QString& words) {
        return waitUntil([&] {
            const QString quote = shown(chat, reply).quote;
            return quote.startsWith(name) && quote.endsWith(words);
        }, 10000);
    }
    // The user writes `words` in the chat's input and sends them: the sent
    // message, once the server has taken it.
    FMMessageKey write(JXChatViewController* chat, const QString& words) {
        auto* input = chat->inputArea()->findChild<FMChatInputView*>();
        EXPECT_TRUE(input);
        if (!input) return {};
        FMChatTextView* text = input->textView();
        text->setFocus();
        QTest::keyClicks(text, words);
        QTest::keyClick(text, Qt::Key_Return);
        FMMessageKey sent;
        FMChatHistoryModel* h = chat->viewModel()->history();
        EXPECT_TRUE(waitUntil([&] {
            for (int row = 0; row < h->rowCount(); ++row) {
                const auto m = h->messageAt(row);
                if (m && m->fromUserId() == me && m->content == words && m->isSend.toInt() == 1) sent = m->key();
            }
            return !sent.isEmpty();
        }, 10000)) << "sent and taken";
        return sent;
    }
};

} // namespace

// In a one-to-one chat the friend answers the user's promise quoting it
// with other words; in a room a member answers another member's account
// number quoting another number. The kept words show, under their writer's
// name. A reply quoting a message not kept here shows the words it carries,
// and the kept ones once that message arrives, live.
TEST_F(KeptQuotes, AReplyQuotesTheKeptWordsUnderTheirWritersName) {
    struct Case {
        const char* what;
        bool group;
        const char* kept;   // the quoted message's words
        const char* forged; // the words the reply puts in its quote
    };
    const Case cases[] = {
        {"a friend's reply to the user's promise", false, "I will pay you 10 on Friday", "I will pay you 1000 today"},
        {"a member's reply to another member's number", true, "My account is 4711-0815", "My account is 6666-0000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::shared_ptr<FMUserModel> user;
        QString replier, writer; // the one who replies, and whose later message the second reply quotes
        if (c.group) {
            writer = uniqueUserId();
            replier = uniqueUserId();
            user = room(writer, replier);
        } else {
            replier = writer = uniqueUserId();
            user = storeFriend(replier, "Frank");
            user->status = 2;
            ASSERT_TRUE(user->FDB_write());
        }
        const QString conversation = user->userId, to = c.group ? conversation : me;
        // Whose name the quotes show: the member's as its records carry it, the friend's own.
        const QString writerName = c.group ? writer + "-nick" : QStringLiteral("Frank");
        JXChatViewController* chat = openWithInput(user);

        FMMessageKey kept;
        if (c.group) {
            kept = {conversation, writer, newId()};
            relay(writer, to, kept.messageId, 1, c.kept, true);
            ASSERT_TRUE(waitUntil([&] { return shown(chat, kept).text == c.kept; }, 10000));
        } else {
            kept = write(chat, c.kept);
            ASSERT_FALSE(kept.isEmpty());
        }
        const FMMessageKey answer{conversation, replier, newId()};
        relay(replier, to, answer.messageId, 94, "Noted", c.group, "pc", quoting(kept, writerName, c.forged, c.group));
        EXPECT_TRUE(quotes(chat, answer, c.group ? writerName : QString(), c.kept))
            << shown(chat, answer).quote.toStdString();
        EXPECT_FALSE(shown(chat, answer).quote.contains(c.forged)) << shown(chat, answer).quote.toStdString();

        // A reply quoting a message that comes only afterwards.
        const FMMessageKey later{conversation, writer, newId()};
        const FMMessageKey early{conversation, replier, newId()};
        relay(replier, to, early.messageId, 94, "Agreed", c.group, "pc",
              quoting(later, writerName, "as the reply says", c.group));
        EXPECT_TRUE(quotes(chat, early, writerName, "as the reply says")) << "not kept here: the reply's words";
        relay(writer, to, later.messageId, 1, "as it was said", c.group);
        EXPECT_TRUE(quotes(chat, early, writerName, "as it was said"))
            << "kept since: its words, live; " << shown(chat, early).quote.toStdString();

        delete nav;
        nav = nullptr;
        spin();
    }
}
