// One message, one row: a sender chooses its messages' ids, so a room
// member may send under the id of another member's message and a peer
// under the id of one of the user's own. Each is a message of its own in
// the chat window, live and after reopening, and what the user does to one
// row (copy, reply, collect, forward, select, delete, withdraw, read a burn
// message, resend), or a receipt or recall of one sender, reaches that row
// alone. The members and the peer are played over the test IM server.
#include "ActionsFixture.h"

#include "foundation/JXConstant.h"
#include "presentation/FMForwarding.h"
#include "storage/FDBTableName.h"
#include "ui/chat/JXBaseChatCell.h"
#include "ui/kit/FMKit.h"

#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QJsonObject>
#include <QMenu>
#include <QTest>

using namespace actionstest;
using chattest::bytes;
using chattest::newId;
using chattest::uniqueUserId;

namespace {

QString L(const char* key) { return JXConstant::sharedInstance()->LocalizedWithStr(QString::fromUtf8(key)); }

QByteArray png(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

class OneMessageOneRow : public ActionsFixture {
protected:
    // What the row of the message shows as its words (empty: no such row).
    QString shown(JXChatViewController* chat, const FMMessageKey& key) {
        const QModelIndex index = indexOf(chat, key);
        return index.isValid() ? JXBaseChatCell::valueOf(index).text : QString();
    }
    bool waitShown(JXChatViewController* chat, const FMMessageKey& key, const QString& words) {
        return waitUntil([&] {
            spin();
            return shown(chat, key) == words;
        }, 10000);
    }
    void closeChat() {
        delete nav;
        nav = nullptr;
        spin();
    }
    JXChatViewController* reopen(const std::shared_ptr<FMUserModel>& user) {
        closeChat();
        JXChatViewController* chat = openWithInput(user);
        clock->advance(0.6); // the server's history too
        spin();
        return chat;
    }
    // The stored message, as the store holds it (null: none, or deleted).
    static std::shared_ptr<JXMessageObject> stored(const FMMessageKey& key) {
        return JXMessageObject().getMsgWithMsgId(key);
    }
};

// Two members of a room, one sending under the other's id while the room is
// open: both rows show, each with its own words, live and after reopening;
// copy, reply, collect, forward and a selected part of the text each take
// the words of the row they were chosen on.
TEST_F(OneMessageOneRow, TheMenuAndASelectionActOnTheRowTheyWereChosenOn) {
    const QString honest = uniqueUserId(), copier = uniqueUserId();
    auto group = room(honest, copier);
    auto carol = storeFriend("30000001", "carol");
    carol->status = 2;
    ASSERT_TRUE(carol->FDB_write());
    const QString id = newId();
    relay(honest, group->userId, id, 1, "the honest words", true);
    const FMMessageKey honestKey{group->userId, honest, id}, copierKey{group->userId, copier, id};
    ASSERT_TRUE(waitUntil([&] { return bool(stored(honestKey)); }, 10000));

    JXChatViewController* chat = openWithInput(group);
    ASSERT_TRUE(waitShown(chat, honestKey, "the honest words"));
    relay(copier, group->userId, id, 1, "the copier's words", true);
    ASSERT_TRUE(waitShown(chat, copierKey, "the copier's words")) << "a reused id shows live";
    EXPECT_EQ(shown(chat, honestKey), "the honest words");
    EXPECT_EQ(chat->viewModel()->history()->rowCount(), 2);

    FMChatWindowActions* actions = chat->windowActions();
    picked = {carol->userId};
    for (const auto& [key, words] : {std::pair{honestKey, QString("the honest words")},
                                     std::pair{copierKey, QString("the copier's words")}}) {
        SCOPED_TRACE(words.toStdString());
        QApplication::clipboard()->clear();
        ASSERT_TRUE(chooseFromMenu(chat, key, L("复制")));
        EXPECT_EQ(QApplication::clipboard()->text(), words);

        ASSERT_TRUE(chooseFromMenu(chat, key, L("回复")));
        ASSERT_TRUE(actions->quoteInputView()->msg());
        EXPECT_EQ(actions->quoteInputView()->msg()->key(), key);
        EXPECT_TRUE(actions->quoteInputView()->titleLabel()->text().contains(words))
            << actions->quoteInputView()->titleLabel()->text().toStdString();
        actions->quoteInputView()->cancelButton()->click();

        const auto collected = actionsServer->collects().size();
        ASSERT_TRUE(chooseFromMenu(chat, key, L("收藏")));
        ASSERT_TRUE(waitUntil([&] { return actionsServer->collects().size() == collected + 1; }, 10000));
        const QJsonObject favourite = actionsServer->collects().last().toObject();
        EXPECT_EQ(favourite.value("msg").toString(), words);
        EXPECT_EQ(favourite.value("toUserId").toString(), key.senderId);

        const auto forwarded = sentByMe(1).size();
        ASSERT_TRUE(chooseFromMenu(chat, key, L("转发")));
        ASSERT_TRUE(waitUntil([&] { return sentByMe(1).size() == forwarded + 1; }, 10000));
        EXPECT_EQ(QString::fromStdString(sentByMe(1).last().content()), words);
        EXPECT_EQ(QString::fromStdString(sentByMe(1).last().touserid()), carol->userId);

        // A drag over the start of the row's text, then Ctrl+C: that part of it.
        const QModelIndex index = indexOf(chat, key);
        auto* kind = dynamic_cast<JXBaseChatCell*>(chat->tableView()->rowDelegate()->kindAt(index));
        ASSERT_TRUE(kind);
        const JXChatSelectableText text = kind->selectableText(
            JXBaseChatCell::valueOf(index), kind->contentRectOf(chat->tableView()->visualRect(index), index));
        ASSERT_FALSE(text.isNull());
        const QPoint from(int(text.rect.left()) + 1, int(text.rect.center().y()));
        const QPoint to(int(text.rect.left() + text.rect.width() / 2), int(text.rect.center().y()));
        const int end = text.bubbleText().offsetAt(text.rect.width(), QPointF(to) - text.rect.topLeft());
        ASSERT_GT(end, 0);
        QTest::mousePress(chat->tableView()->viewport(), Qt::LeftButton, {}, from);
        QTest::mouseMove(chat->tableView()->viewport(), to);
        QTest::mouseRelease(chat->tableView()->viewport(), Qt::LeftButton, {}, to);
        QApplication::clipboard()->clear();
        QTest::keyClick(chat->tableView(), Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QApplication::clipboard()->text(), words.left(end));
        QTest::mouseClick(chat->tableView()->viewport(), Qt::LeftButton, {}, QPoint(2, 2)); // the selection goes
    }

    chat = reopen(group);
    EXPECT_TRUE(waitShown(chat, honestKey, "the honest words")) << "after reopening";
    EXPECT_EQ(shown(chat, copierKey), "the copier's words");
    EXPECT_EQ(chat->viewModel()->history()->rowCount(), 2);
}

// Deleting one of two messages of one id (a room member's copy, a peer's
// message under one's own id) removes that row alone; withdrawing one's own
// message turns it alone into the notice line and tells the peer its id.
TEST_F(OneMessageOneRow, DeleteAndWithdrawReachTheChosenRowOnly) {
    struct Case {
        const char* what;
        bool group;
        bool actOnMine;   // the row acted on: this account's (else the other sender's)
        bool withdraw;
    };
    const Case cases[] = {
        {"a member deletes a copier's message", true, false, false},
        {"a peer's message under one's own id is deleted", false, false, false},
        {"one's own message is deleted beside a peer's of its id", false, true, false},
        {"one's own message is withdrawn beside a peer's of its id", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString other = uniqueUserId();
        std::shared_ptr<FMUserModel> user;
        QString keptWords, actedWords;
        FMMessageKey acted, kept;
        const QString id = newId();
        if (c.group) {
            const QString honest = uniqueUserId();
            user = room(honest, other);
            relay(honest, user->userId, id, 1, "honest", true);
            relay(other, user->userId, id, 1, "copy", true);
            kept = {user->userId, honest, id};
            acted = {user->userId, other, id};
            keptWords = "honest";
            actedWords = "copy";
        } else {
            user = storeFriend(other, "peer");
            // Sent by this account (the server knows it), then the peer's under its id.
            auto rec = record(me, other, 1, "mine", ++at, 1);
            rec.mutable_messagehead()->set_messageid(bytes(id));
            im.postChatMessage(rec);
            storeText(id, double(at) / 1000.0, "mine", true, 1, other);
            relay(other, me, id, 1, "spam", false);
            const FMMessageKey mine{other, me, id}, theirs{other, other, id};
            acted = c.actOnMine ? mine : theirs;
            kept = c.actOnMine ? theirs : mine;
            actedWords = c.actOnMine ? "mine" : "spam";
            keptWords = c.actOnMine ? "spam" : "mine";
        }
        ASSERT_TRUE(waitUntil([&] { return stored(acted) && stored(kept); }, 10000));
        JXChatViewController* chat = openWithInput(user);
        ASSERT_TRUE(waitShown(chat, acted, actedWords));
        ASSERT_TRUE(waitShown(chat, kept, keptWords));

        const auto withdrawn = sentByMe(202).size();
        ASSERT_TRUE(chooseFromMenu(chat, acted, L(c.withdraw ? "撤回" : "删除")));
        if (c.withdraw) {
            ASSERT_TRUE(waitShown(chat, acted, L("JX_AlreadyWithdraw")));
            ASSERT_TRUE(waitUntil([&] { return sentByMe(202).size() == withdrawn + 1; }, 10000));
            EXPECT_EQ(QString::fromStdString(sentByMe(202).last().content()), id);
            EXPECT_EQ(stored(acted)->typeValue(), 10);
        } else {
            ASSERT_TRUE(waitUntil([&] { return chat->viewModel()->history()->rowOf(acted) < 0; }, 10000));
            EXPECT_FALSE(stored(acted));
        }
        EXPECT_EQ(shown(chat, kept), keptWords);
        ASSERT_TRUE(stored(kept));
        EXPECT_EQ(stored(kept)->content, keptWords);
        EXPECT_EQ(stored(kept)->typeValue(), 1);

        chat = reopen(user);
        EXPECT_TRUE(waitShown(chat, kept, keptWords)) << "after reopening";
        EXPECT_EQ(chat->viewModel()->history()->rowOf(acted) >= 0, c.withdraw);
        closeChat();
    }
}

// Burn after reading names its messages whole. A peer's burn message under
// the id of one's own is read and burnt alone; where both messages of the
// id burn after reading, a read receipt of the peer turns one's own alone
// into the "was read" line, and one of another device of this account
// burns the peer's alone, whichever of the two came first.
TEST_F(OneMessageOneRow, ABurnReachesTheBurnMessageAloneBesideAnotherOfItsId) {
    struct Case {
        const char* what;
        bool mineBurns;    // this account's message burns after reading (the peer's always does)
        bool theirsFirst;  // the peer's message is the older of the two
        enum { ClickedHere, PeerRead, ReadOnMyOtherDevice } how;
    };
    const Case cases[] = {
        {"the peer's burn message is read here", false, false, Case::ClickedHere},
        {"the peer read this account's burn message, its own of the id older", true, true, Case::PeerRead},
        {"another device read the peer's burn message, this account's of the id older", true, false,
         Case::ReadOnMyOtherDevice},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString other = uniqueUserId();
        auto user = storeFriend(other, "peer");
        const QString id = newId();
        const auto theirs = [&] {
            auto m = record(other, me, 1, "their words", ++at, 1);
            m.mutable_messagehead()->set_messageid(bytes(id));
            m.set_isreaddel(true);
            im.relayAs(other, m);
        };
        const FMMessageKey myKey{other, me, id}, theirKey{other, other, id};
        if (c.theirsFirst) {
            theirs();
            ASSERT_TRUE(waitUntil([&] { return bool(stored(theirKey)); }, 10000));
        }
        // Sent by this account (the server knows it).
        auto rec = record(me, other, 1, "my words", ++at, 1);
        rec.mutable_messagehead()->set_messageid(bytes(id));
        rec.set_isreaddel(c.mineBurns);
        im.postChatMessage(rec);
        auto mine = storeText(id, double(at) / 1000.0, "my words", true, 1, other);
        mine->isReadDel = qint64(c.mineBurns ? 1 : 0);
        ASSERT_TRUE(mine->updateKeysAnnouncing({QStringLiteral("isReadDel")}, FMMessageUpdate::Edited));
        if (!c.theirsFirst) theirs();
        ASSERT_TRUE(waitUntil([&] { return bool(stored(theirKey)); }, 10000));

        JXChatViewController* chat = openWithInput(user);
        ASSERT_TRUE(waitShown(chat, myKey, "my words"));
        ASSERT_TRUE(waitShown(chat, theirKey, L("点击查看")));

        // The one the reading reaches, and the other, shown as it was.
        FMMessageKey kept = myKey;
        QString keptShown = "my words", keptWords = "my words";
        switch (c.how) {
        case Case::ClickedHere: {
            const QRect bubble = layoutOf(chat, theirKey).bubble;
            ASSERT_FALSE(bubble.isEmpty());
            QTest::mouseClick(chat->tableView()->viewport(), Qt::LeftButton, {}, bubble.center());
            ASSERT_TRUE(waitShown(chat, theirKey, "their words")) << "read";
            EXPECT_GT(chat->viewModel()->burnSecondsLeft(theirKey), 0);
            EXPECT_EQ(chat->viewModel()->burnSecondsLeft(myKey), -1);
            clock->advance(11);
            ASSERT_TRUE(waitUntil([&] {
                spin();
                return chat->viewModel()->history()->rowOf(theirKey) < 0;
            }, 10000)) << "burnt";
            EXPECT_FALSE(stored(theirKey));
            break;
        }
        case Case::PeerRead:
            kept = theirKey;
            keptShown = L("点击查看");
            keptWords = "their words";
            relay(other, me, newId(), 26, id, false);
            // Its notice line, with the time it was read.
            ASSERT_TRUE(waitUntil([&] {
                spin();
                return shown(chat, myKey).startsWith(L("JX_OtherLookedYourReadingMsg"));
            }, 10000)) << shown(chat, myKey).toStdString();
            EXPECT_EQ(stored(myKey)->typeValue(), 10);
            break;
        case Case::ReadOnMyOtherDevice: {
            auto receipt = record(me, other, 26, id, ++at, 1);
            receipt.mutable_messagehead()->set_to(bytes(me));
            im.relayAs(me, receipt, "android");
            ASSERT_TRUE(waitUntil([&] {
                spin();
                return chat->viewModel()->history()->rowOf(theirKey) < 0;
            }, 10000)) << "burnt";
            EXPECT_FALSE(stored(theirKey));
            break;
        }
        }
        EXPECT_EQ(shown(chat, kept), keptShown);
        ASSERT_TRUE(stored(kept)) << "the other message of the id stays";
        EXPECT_EQ(stored(kept)->content, keptWords);
        EXPECT_EQ(stored(kept)->typeValue(), 1);
        if (c.how != Case::PeerRead) {
            EXPECT_EQ(stored(myKey)->isRead.toInt(), 0) << "the peer read nothing of mine";
        }

        chat = reopen(user);
        EXPECT_TRUE(waitShown(chat, kept, keptShown)) << "after reopening";
        closeChat();
    }
}

// A recall takes back its sender's message of the id: a member's its own
// (never the other member's of that id), a peer's its own (never one's own
// it reused the id of); a recall naming another sender's message alone is
// refused.
TEST_F(OneMessageOneRow, ARecallReachesOnlyItsSendersRow) {
    struct Case {
        const char* what;
        bool group;
        bool recallerHasOne;  // the recaller sent a message of the id too
        bool recallerIsCopier;
    };
    const Case cases[] = {
        {"the copier recalls in the room", true, true, true},
        {"the honest member recalls in the room", true, true, false},
        {"a peer recalls its message under one's own id", false, true, true},
        {"a member recalls another member's message", true, false, true},
        {"a peer recalls one's own message", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString id = newId();
        std::shared_ptr<FMUserModel> user;
        FMMessageKey recallers, others;
        QString recaller, otherWords;
        if (c.group) {
            const QString honest = uniqueUserId(), copier = uniqueUserId();
            user = room(honest, copier);
            relay(honest, user->userId, id, 1, "honest", true);
            if (c.recallerHasOne) relay(copier, user->userId, id, 1, "copy", true);
            recaller = c.recallerIsCopier ? copier : honest;
            const QString other = c.recallerIsCopier ? honest : copier;
            recallers = {user->userId, recaller, id};
            others = {user->userId, other, id};
            otherWords = c.recallerIsCopier ? "honest" : "copy";
        } else {
            recaller = uniqueUserId();
            user = storeFriend(recaller, "peer");
            storeText(id, double(++at) / 1000.0, "mine", true, 1, recaller);
            if (c.recallerHasOne) relay(recaller, me, id, 1, "spam", false);
            recallers = {recaller, recaller, id};
            others = {recaller, me, id};
            otherWords = "mine";
        }
        ASSERT_TRUE(waitUntil([&] { return stored(others) && (!c.recallerHasOne || stored(recallers)); }, 10000));
        JXChatViewController* chat = openWithInput(user);
        ASSERT_TRUE(waitShown(chat, others, otherWords));

        relay(recaller, user->userId == recaller ? me : user->userId, newId(), 202, id, c.group);
        if (c.recallerHasOne) {
            ASSERT_TRUE(waitUntil([&] {
                spin();
                const QModelIndex index = indexOf(chat, recallers);
                return index.isValid() && JXBaseChatCell::valueOf(index).type == 10;
            }, 10000)) << "the recaller's own row";
        } else {
            // A message after the recall: once it shows, the recall was handled.
            relay(recaller, user->userId == recaller ? me : user->userId, newId(), 1, "after", c.group);
            ASSERT_TRUE(waitUntil([&] {
                spin();
                return chat->viewModel()->history()->rowCount() == 2;
            }, 10000));
        }
        EXPECT_EQ(shown(chat, others), otherWords) << "the other sender's row stays";
        EXPECT_EQ(stored(others)->typeValue(), 1);

        chat = reopen(user);
        EXPECT_TRUE(waitShown(chat, others, otherWords)) << "after reopening";
        closeChat();
    }
}

// The store's writes of one message reach its row alone: a peer's read
// receipt marks one's own message, a resend stamps one's own message's
// state, time and number, and a picture's size repairs its own message;
// the peer's message of the same id keeps its own.
TEST_F(OneMessageOneRow, AReceiptAResendAndASizeRepairWriteTheirOwnMessageOnly) {
    ASSERT_TRUE(files.start());
    auto user = storeFriend(peer, "bob");
    const QString id = newId();
    // This account's picture, not sent yet (its send failed), and the peer's
    // picture under the same id; neither has a stored size.
    files.setFile("p/mine.png", png(320, 640), "image/png");
    files.setFile("p/theirs.png", png(640, 320), "image/png");
    auto mine = storeText(id, 1700000001.0, files.fileUrl("p/mine.png"), true, 2);
    mine->isSend = qint64(-2);
    mine->isRead = qint64(0);
    ASSERT_TRUE(mine->updateKeysAnnouncing({QStringLiteral("isSend"), QStringLiteral("isRead")}, FMMessageUpdate::Failed));
    relay(peer, me, id, 2, files.fileUrl("p/theirs.png"), false);
    const FMMessageKey myKey = mine->key(), theirKey{peer, peer, id};
    ASSERT_TRUE(waitUntil([&] { return bool(stored(theirKey)); }, 10000));
    const auto before = stored(theirKey);

    JXChatViewController* chat = openWithInput(user);
    ASSERT_TRUE(indexOf(chat, myKey).isValid() && indexOf(chat, theirKey).isValid());
    // Both pictures come in: each repairs its own message's size.
    ASSERT_TRUE(waitUntil([&] {
        spin();
        const auto a = stored(myKey), b = stored(theirKey);
        return a && b && a->location_x.toInt() > 0 && b->location_x.toInt() > 0;
    }, 10000));
    EXPECT_EQ(QSize(stored(myKey)->location_x.toInt(), stored(myKey)->location_y.toInt()), QSize(320, 640));
    EXPECT_EQ(QSize(stored(theirKey)->location_x.toInt(), stored(theirKey)->location_y.toInt()), QSize(640, 320));

    // The failed mark of one's own row: sent again and acknowledged.
    const QRect mark = layoutOf(chat, myKey).failedMark;
    ASSERT_FALSE(mark.isNull());
    QTest::mouseClick(chat->tableView()->viewport(), Qt::LeftButton, {}, mark.center());
    ASSERT_TRUE(waitUntil([&] {
        spin();
        return stored(myKey)->isSend.toInt() == 1 && stored(myKey)->seqNo.toLongLong() > 0;
    }, 10000));
    const auto theirsNow = stored(theirKey);
    EXPECT_EQ(theirsNow->isSend.toInt(), before->isSend.toInt());
    EXPECT_EQ(theirsNow->seqNo.toLongLong(), before->seqNo.toLongLong());
    EXPECT_DOUBLE_EQ(theirsNow->timeSend.toDouble(), before->timeSend.toDouble());

    // The peer reads the picture: one's own row shows it read; theirs is unchanged.
    const int readBefore = stored(theirKey)->isRead.toInt();
    relay(peer, me, newId(), 26, id, false);
    ASSERT_TRUE(waitUntil([&] {
        spin();
        return JXBaseChatCell::valueOf(indexOf(chat, myKey)).isRead;
    }, 10000));
    EXPECT_EQ(stored(myKey)->isRead.toInt(), 1);
    EXPECT_EQ(stored(theirKey)->isRead.toInt(), readBefore);
    EXPECT_EQ(chat->viewModel()->history()->rowCount(), 2);
    EXPECT_EQ(JXBaseChatCell::valueOf(indexOf(chat, theirKey)).mediaUrl, files.fileUrl("p/theirs.png"));
    EXPECT_EQ(JXBaseChatCell::valueOf(indexOf(chat, myKey)).mediaUrl, files.fileUrl("p/mine.png"));
}
