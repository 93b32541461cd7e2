// A reply's quote shows the quoted message as this client keeps it: a
// friend's or a member's reply that quotes a kept message with other words
// shows the kept words under the name of who wrote them, and a reply quoting
// a message not kept here shows the words it carries until that message
// arrives. A message deleted here, burnt or cleared is quoted as removed,
// under its writer's name, without its words. The friend and the members
// are played over the test IM server; the user writes through the chat's
// input and removes through its menus, clicks and settings panel.
#include "ActionsFixture.h"

#include "presentation/FMChatRows.h"
#include "presentation/FMChatSettingReactor.h"
#include "support/InterfaceLanguage.h"
#include "ui/chat/input/FMChatTextView.h"
#include "ui/chatsettings/FMChatSettingViewController.h"
#include "ui/chatsettings/FMChatSettingsRows.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMNavigationBar.h"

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
    // The settings panel opened by the chat's settings button, its row
    // `event` clicked and the sheet that asks confirmed.
    void clickSettingsRow(JXChatViewController* chat, int event) {
        FMNavigationButton* settings = chat->navigationBar()->rightButton();
        ASSERT_TRUE(settings && settings->isVisible());
        QTest::mouseClick(settings, Qt::LeftButton);
        FMChatSettingViewController* panel = nullptr;
        int row = -1;
        ASSERT_TRUE(waitUntil([&] {
            clock->advance(FMChatSettingViewController::kSlideSeconds);
            panel = FMChatSettingViewController::panelOf(chat->baseView());
            if (!panel || !panel->isOpen() || panel->isSliding() || !panel->reactor() || panel->reactor()->isLoading())
                return false;
            const auto& cells = panel->gridModel()->rows();
            for (int i = 0; i < cells.size(); ++i)
                if (cells[i].eventType == event) row = i;
            return row >= 0 && panel->grid()->isVisible();
        }, 10000));
        const QRect item = panel->itemRect(row);
        const bool button = panel->gridModel()->valueAt(row).cellType == CellButton;
        QTest::mouseClick(panel->grid()->viewport(), Qt::LeftButton, {},
                          button ? FMChatSettingsRows::buttonRect(item).center() : item.center());
        QAbstractButton* confirm = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            for (QWidget* w : QApplication::allWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                    for (QAbstractButton* b : box->buttons())
                        if (b->text() == FMKit::localized("确定")) confirm = b;
            return confirm != nullptr;
        }, 10000)) << "asked first";
        QTest::mouseClick(confirm, Qt::LeftButton);
        spin();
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
        // The kept message's writer: the other member, or the user (the account's name).
        const QString keptName = c.group ? writerName : logins->account(me)->nickname;
        ASSERT_FALSE(keptName.isEmpty());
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
        EXPECT_TRUE(quotes(chat, answer, keptName, c.kept))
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

// The user deletes their own card PIN here, a friend's burn message with a
// safe code is read and burns, a room's history with a member's vault code is
// cleared: a reply quoting that message, come before or after, quotes it as
// removed under its writer's name, in the interface's language, and no row
// shows its words; the reply is stored as it came. A reply stored before a
// clear is cleared with it.
TEST_F(KeptQuotes, AReplyQuotesARemovedMessageAsRemovedUnderItsWritersName) {
    enum class Removal { DeletedHere, Burnt, Cleared };
    struct Case {
        const char* what;
        Removal removal;
        const char* words;
    };
    const Case cases[] = {
        {"the user's own message deleted here", Removal::DeletedHere, "my card PIN is 4711"},
        {"a friend's burn message read and burnt", Removal::Burnt, "the safe code is 9090"},
        {"a room's history cleared", Removal::Cleared, "the vault code is 5150"},
    };
    const struct {
        const char* language;
        const char* removed; // what the quote says after the name
    } languages[] = {{"en", ": [This message was deleted]"}, {"zh", ":[该消息已删除]"}};
    for (const auto& language : languages) {
        quibtest::InterfaceLanguage shownIn{QString::fromLatin1(language.language)};
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(language.language) + ", " + c.what);
            const bool group = c.removal == Removal::Cleared;
            std::shared_ptr<FMUserModel> user;
            QString writer, replier;
            if (group) {
                writer = uniqueUserId();
                replier = uniqueUserId();
                user = room(writer, replier);
            } else {
                replier = uniqueUserId();
                writer = c.removal == Removal::DeletedHere ? me : replier;
                user = storeFriend(replier, "Frank");
                user->status = 2;
                ASSERT_TRUE(user->FDB_write());
            }
            const QString conversation = user->userId, to = group ? conversation : me;
            const QString writerName = group                ? writer + "-nick"
                                       : writer == me ? logins->account(me)->nickname
                                                      : QStringLiteral("Frank");
            const QString removedQuote = writerName + QString::fromUtf8(language.removed);
            JXChatViewController* chat = openWithInput(user);

            FMMessageKey quoted;
            switch (c.removal) {
            case Removal::DeletedHere:
                quoted = write(chat, c.words);
                ASSERT_FALSE(quoted.isEmpty());
                break;
            case Removal::Burnt: {
                quoted = {conversation, writer, newId()};
                auto m = record(writer, me, 1, c.words, ++at, 1);
                m.mutable_messagehead()->set_messageid(quoted.messageId.toStdString());
                m.set_isreaddel(true);
                im.relayAs(writer, m);
                break;
            }
            case Removal::Cleared:
                quoted = {conversation, writer, newId()};
                relay(writer, to, quoted.messageId, 1, c.words, true);
                break;
            }
            ASSERT_TRUE(waitUntil([&] { return !shown(chat, quoted).text.isEmpty(); }, 10000));
            // The reply that comes first quotes the message while it is kept.
            const FMMessageKey early{conversation, replier, newId()};
            relay(replier, to, early.messageId, 94, "Noted", group, "pc", quoting(quoted, writerName, c.words, group));
            ASSERT_TRUE(waitUntil([&] { return shown(chat, early).quote.startsWith(writerName); }, 10000))
                << shown(chat, early).quote.toStdString();

            switch (c.removal) {
            case Removal::DeletedHere:
                ASSERT_TRUE(chooseFromMenu(chat, quoted, FMKit::localized("删除")));
                break;
            case Removal::Burnt: {
                const QRect bubble = layoutOf(chat, quoted).bubble;
                ASSERT_FALSE(bubble.isEmpty());
                QTest::mouseClick(chat->tableView()->viewport(), Qt::LeftButton, {}, bubble.center());
                ASSERT_TRUE(waitUntil([&] { return shown(chat, quoted).text == c.words; }, 10000)) << "read";
                clock->advance(11);
                break;
            }
            case Removal::Cleared:
                ASSERT_NO_FATAL_FAILURE(clickSettingsRow(chat, EventClearGroupHistory));
                break;
            }
            FMChatHistoryModel* h = chat->viewModel()->history();
            ASSERT_TRUE(waitUntil([&] {
                spin();
                return h->rowOf(quoted) < 0;
            }, 10000)) << "removed";
            if (group) {
                EXPECT_TRUE(waitUntil([&] { return h->rowOf(early) < 0; }, 10000)) << "cleared with it";
            } else {
                EXPECT_TRUE(waitUntil([&] { return shown(chat, early).quote == removedQuote; }, 10000))
                    << "live: " << shown(chat, early).quote.toStdString();
            }

            // A reply that comes after the removal.
            const FMMessageKey late{conversation, replier, newId()};
            relay(replier, to, late.messageId, 94, "Noted again", group, "pc",
                  quoting(quoted, writerName, c.words, group));
            EXPECT_TRUE(waitUntil([&] { return shown(chat, late).quote == removedQuote; }, 10000))
                << shown(chat, late).quote.toStdString();
            for (int row = 0; row < h->rowCount(); ++row) {
                const FMChatRowValue v = h->index(row).data(FMRowModel::RowValueRole).value<FMChatRowValue>();
                EXPECT_FALSE(v.quote.contains(c.words) || v.text.contains(c.words)) << "row " << row;
            }
            const auto stored = JXMessageObject().getMsgWithMsgId(late);
            ASSERT_TRUE(stored);
            EXPECT_TRUE(stored->objectId.contains(c.words)) << "the reply is kept as it came";

            delete nav;
            nav = nullptr;
            spin();
        }
    }
}
