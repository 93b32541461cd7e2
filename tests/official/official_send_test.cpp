// Sending to an official account: texts as typed, files by extension tied
// to their messages by id, failed uploads, resend, read receipts.
#include "OfficialFixture.h"

#include "presentation/FMEmojiManager.h"
#include "presentation/FMOfficialAccountsList.h"
#include "ui/chat/input/FMChatTextView.h"
#include "ui/chat/input/FMEmojiPickerView.h"
#include "ui/detail/FMDetailScreens.h"
#include "ui/kit/FMButton.h"
#include "ui/kit/FMListView.h"
#include "ui/official/FMOfficialInputBar.h"

#include <QRegularExpression>
#include <QScrollBar>

#include "ui/official/FMOfficialAccountsListViewController.h"
#include "ui/official/FMOfficialAccountsViewController.h"

#include "presentation/FMChatHistoryModel.h"
#include "presentation/FMChatInput.h"
#include "presentation/FMChatViewModel.h"
#include "presentation/FMOfficialChat.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBServer.h"
#include "storage/FMUserModel.h"
#include "storage/JXMessageObject.h"
#include "support/StoredMessage.h"
#include "support/HistoryRow.h"

#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

using officialtest::waitUntil;

namespace {

// The tests drive one account's conversation, either through its model's sendIt or through keys in
// its box, and compare three places: the messages the IM server took from the user, the stored
// rows, and the rows of the history model. The message id ties the three together. Sending,
// uploading and storing go on after the call returns, so results are waited for instead of read at
// once. Each test first writes the account's user row and then opens the conversation; the receipt
// test also has incoming messages stored before it opens.
class OfficialSend : public officialtest::OfficialFixture {
protected:
    // Files stay on disk for the whole test, because uploads read them after sendIt has returned
    // and a resend reads them again.
    QTemporaryDir files;

    // Must run before the conversation is opened. The flag lands in isSendMsgState, which only the
    // receipt test turns on. The ASSERT leaves this helper alone, so the calling test goes on
    // after a failure.
    void accountRow(bool readReceipts) {
        auto row = std::make_shared<FMUserModel>();
        row->userId = newsUserId;
        row->setUserNickname("链上观察");
        row->isSendMsgState = readReceipts;
        row->setLastSysncTime(QDateTime::currentSecsSinceEpoch());
        ASSERT_TRUE(row->FDB_write());
    }

    // Builds the conversation straight from the account's record, without the followed list that
    // the emoji test clicks through.
    FMOfficialAccountsViewController* openNews() {
        return show(new FMOfficialAccountsViewController(accountRecord("30001"), session));
    }

    // What the signed-in user put on the wire to the account, by type.
    QList<Message::ChatMessage> sent(int type) const {
        // Nothing is merged by id here: a message taken twice appears twice, so the size checks
        // catch a double send. The order is that in which the server lists them, which lets
        // sent(1)[2] mean the third text.
        QList<Message::ChatMessage> out;
        for (const QByteArray& body : im.chatsTaken(me)) {
            Message::ChatMessage m;
            if (m.ParseFromArray(body.constData(), int(body.size())) && m.type() == type) out << m;
        }
        return out;
    }
    // The file object closes at the end of the function, so the bytes are written out before the
    // caller uses the path.
    QString file(const QString& name, const QByteArray& bytes) {
        const QString path = files.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // The format is given outright, so a name ending in ".PNG" does not choose it. The size, 30 x
    // 20, is what the stored picture message must report later.
    QString png(const QString& name) {
        QImage image(30, 20, QImage::Format_RGB32);
        image.fill(Qt::red);
        const QString path = files.filePath(name);
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }
    // Fetches the row anew at each call, so a wait that calls it sees changes. The result can be
    // null until the message is stored, and waits that may run that early test for it.
    std::shared_ptr<JXMessageObject> stored(const QString& id) {
        return quibtest::fetchedMessage(newsUserId, id);
    }
};

// Covers both ways in, the model call and the Return key; they must treat text alike.
TEST_F(OfficialSend, TextsGoAsTypedAndTheStandInBoxSendsOnReturn) {
    accountRow(false);
    FMOfficialAccountsViewController* chat = openNews();
    const auto made = chat->model()->sendIt({FMChatTextViewInputInfo::text("  hello  "),
                                             FMChatTextViewInputInfo::text(QString()),
                                             FMChatTextViewInputInfo::text(QString(600, QChar('x')))});
    // Three items go in and two messages come out: the empty one makes none, while the one padded
    // with spaces is kept whole.
    ASSERT_EQ(made.size(), 2);
    ASSERT_TRUE(waitUntil([&] { return sent(1).size() == 2; }));
    EXPECT_EQ(QString::fromStdString(sent(1)[0].content()), "  hello  ");
    EXPECT_EQ(QString::fromStdString(sent(1)[0].touserid()), newsUserId);
    EXPECT_EQ(sent(1)[1].content().size(), 600u) << "no length cut";
    // Return in the box sends its text as typed and empties it.
    chat->textBox()->setPlainText(" typed ");
    QTest::keyClick(chat->textBox(), Qt::Key_Return);
    // Two texts from sendIt and one from the box make three, so the typed one stands at index 2 on
    // the wire and in the history below.
    ASSERT_TRUE(waitUntil([&] { return sent(1).size() == 3; }));
    EXPECT_EQ(QString::fromStdString(sent(1)[2].content()), " typed ");
    EXPECT_TRUE(chat->textBox()->toPlainText().isEmpty());
    FMChatHistoryModel* rows = chat->viewModel()->history();
    ASSERT_TRUE(waitUntil([&] { return rows->rowCount() == 3; }));
    EXPECT_EQ(rows->messageAt(2)->content, " typed ");
}

// A text the store cannot keep (its connection may not write) is neither
// sent nor shown: it stays in the box until the store takes it again.
TEST_F(OfficialSend, ATextTheStoreCannotKeepStaysInTheBox) {
    accountRow(false);
    FMOfficialAccountsViewController* chat = openNews();
    FMChatHistoryModel* rows = chat->viewModel()->history();
    // Later checks compare with this count instead of a fixed number, so rows present on opening
    // do not matter.
    const int shownBefore = rows->rowCount();
    const auto db = FDBDatabase::shared();
    // SQLite refuses writes on this connection while reads still work, so the refused send fails
    // at storing and the history can still be read.
    db->FDB_executeQuery("PRAGMA query_only=1");
    chat->textBox()->setPlainText("kept");
    QTest::keyClick(chat->textBox(), Qt::Key_Return);
    // Lets queued work run first, so a box emptied or a row added late would be caught by the two
    // checks that follow.
    QCoreApplication::processEvents();
    EXPECT_EQ(chat->textBox()->toPlainText(), "kept");
    EXPECT_EQ(rows->rowCount(), shownBefore);
    db->FDB_executeQuery("PRAGMA query_only=0");
    // Closes the alerts the refused send may have put up before Return is pressed again.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) box->done(0);
    // Taken again: the same words go once, and the box empties.
    QTest::keyClick(chat->textBox(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return sent(1).size() == 1; }));
    EXPECT_EQ(QString::fromStdString(sent(1)[0].content()), "kept");
    EXPECT_TRUE(chat->textBox()->toPlainText().isEmpty());
    // Exactly one row more than at the start, although Return was pressed twice.
    ASSERT_TRUE(waitUntil([&] { return rows->rowCount() == shownBefore + 1; }));
}

// Each file goes through the same path: message stored under a provisional name, upload, then the
// address put in its place in the row and on the wire.
TEST_F(OfficialSend, FilesAreStoredByExtensionUploadedAndSentWithTheirAddress) {
    accountRow(false);
    FMOfficialAccountsViewController* chat = openNews();
    // The type follows the extension whatever its case: ".PNG" gives 2, ".mp4" 6 and ".txt" 9. The
    // address must keep the extension as written, capitals included.
    const struct {
        QString path;
        int type;
        QString extension;
    } cases[] = {{png("pic.PNG"), 2, ".PNG"},
                 {file("clip.mp4", QByteArray(2048, 'v')), 6, ".mp4"},
                 {file("notes.txt", "some notes"), 9, ".txt"}};
    for (const auto& c : cases) {
        // The returned object is looked at before any wait, while its content is still the
        // provisional name.
        const auto made = chat->model()->sendIt({FMChatTextViewInputInfo::file(c.path)});
        ASSERT_EQ(made.size(), 1) << c.path.toStdString();
        const QString id = made[0]->messageId;
        EXPECT_EQ(made[0]->typeValue(), c.type);
        // Until the upload: named by a fresh 32-hex upload name, a video too,
        // which takes the fixed 100 x 100 place.
        EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(made[0]->content).hasMatch())
            << made[0]->content.toStdString();
        if (c.type == 6) {
            EXPECT_EQ(made[0]->location_x.toInt(), 100);
            EXPECT_EQ(made[0]->location_y.toInt(), 100);
        }
        // Types differ between the cases, so the first message of this type, and the last one too,
        // is this case's own.
        ASSERT_TRUE(waitUntil([&] { return !sent(c.type).isEmpty(); }, 15000)) << c.path.toStdString();
        const Message::ChatMessage wire = sent(c.type).last();
        // Tied by id: this very message went out, with the stored file's address.
        EXPECT_EQ(QString::fromStdString(wire.messagehead().messageid()), id);
        const QString url = QString::fromStdString(wire.content());
        EXPECT_TRUE(url.startsWith("http")) << url.toStdString();
        EXPECT_TRUE(url.endsWith(c.extension)) << url.toStdString();
        // The stored row must have changed with the message: the upload name has given way to the
        // address that was sent.
        EXPECT_EQ(stored(id)->content, url);
    }
    // A picture carries its own measured size, 30 x 20 here, unlike the video's fixed 100 x 100.
    const auto image = stored(QString::fromStdString(sent(2).last().messagehead().messageid()));
    EXPECT_EQ(image->location_x.toInt(), 30);
    EXPECT_EQ(image->location_y.toInt(), 20);
}

// Takes one message from a failed upload to a successful resend, with its id and its row unchanged
// throughout.
TEST_F(OfficialSend, AFailedUploadFailsItsMessageAndResendUploadsTheSameMessageAgain) {
    accountRow(false);
    FMOfficialAccountsViewController* chat = openNews();
    FMChatHistoryModel* rows = chat->viewModel()->history();
    // Uploads fail to start from here until the count is set back to 0 below.
    store.failInitiations(100);
    const auto made = chat->model()->sendIt({FMChatTextViewInputInfo::file(png("shot.PNG"))});
    ASSERT_EQ(made.size(), 1);
    const QString id = made[0]->messageId;
    // -2 is the failed state. The null test comes first because the row may not be there on an
    // early pass.
    ASSERT_TRUE(waitUntil([&] { return stored(id) && stored(id)->isSend.toInt() == -2; }, 15000));
    // Asked only after the failure is recorded, so an empty wire means that nothing was sent, not
    // that it was too early to tell.
    EXPECT_TRUE(sent(2).isEmpty());
    // The row shows it failed.
    ASSERT_TRUE(waitUntil([&] {
        // The row is looked up by id on each pass and used only when it is not negative, since the
        // model may not hold the message yet.
        const int row = quibtest::rowOfId(*rows, id);
        return row >= 0 && rows->data(rows->index(row), FMChatHistoryModel::SendStateRole).toInt() == -2;
    }));

    store.failInitiations(0);
    // resend takes a row number, not an id, so the number is looked up right before the call.
    chat->model()->resend(quibtest::rowOfId(*rows, id));
    ASSERT_TRUE(waitUntil([&] { return !sent(2).isEmpty(); }, 15000));
    const Message::ChatMessage wire = sent(2).last();
    EXPECT_EQ(QString::fromStdString(wire.messagehead().messageid()), id) << "the same message, not a copy";
    EXPECT_TRUE(QString::fromStdString(wire.content()).endsWith(".PNG"));
    // The resend reuses the failed row; a copy would make two.
    EXPECT_EQ(rows->rowCount(), 1);
}

// First checks the receipts the user sends on opening the conversation, then how receipts coming
// in change the user's own message.
TEST_F(OfficialSend, ReadReceiptsGoOnlyForTheKindsThatTakeThemAndCountOnlyFromTheAccount) {
    accountRow(true);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QStringList ids;
    // Adding the type to the time gives each message its own moment in rising order: the text at
    // now + 1, voice at now + 3, video at now + 6.
    for (const int type : {1, 3, 6}) {
        Message::ChatMessage m = quibtest::chatRecord(newsUserId, me, type,
                                                      type == 1 ? QString("text") : QString("http://127.0.0.1:9/f"),
                                                      now + type, 1);
        ids << QString::fromStdString(m.messagehead().messageid());
        im.sendFrame(me, 10, QByteArray::fromStdString(m.SerializeAsString()));
    }
    // The video is sent last, so it is the one waited for. The messages must be in the store
    // before the conversation opens, because receipts go out when rows are drawn.
    ASSERT_TRUE(waitUntil([&] { return stored(ids[2]) != nullptr; }));
    FMOfficialAccountsViewController* chat = openNews();
    ASSERT_TRUE(waitUntil([&] { return !sent(26).isEmpty(); }));
    // After the first receipt the application is left to come to rest, so a wrong second one has
    // time to appear in the list compared below.
    spin();
    ASSERT_TRUE(idle());
    QStringList receiptFor;
    // A receipt is a message of type 26 whose content is the id of the message that was read.
    for (const auto& r : sent(26)) receiptFor << QString::fromStdString(r.content());
    EXPECT_EQ(receiptFor, QStringList{ids[0]}) << "voice and video rows send none when drawn";

    // The user's own message; a receipt naming it from someone else counts for nothing.
    const auto mine = chat->model()->sendIt({FMChatTextViewInputInfo::text("read me")});
    ASSERT_EQ(mine.size(), 1);
    const QString myId = mine[0]->messageId;
    // Waits until the message counts as sent, state 1, before any receipt names it.
    ASSERT_TRUE(waitUntil([&] { return stored(myId) && stored(myId)->isSend.toInt() == 1; }));
    const QString stranger = officialtest::uniqueUserId();
    // The stranger has to come first: after the account's own receipt the message would be read
    // already and a wrongly accepted one could not be seen.
    for (const QString& reader : {stranger, newsUserId}) {
        Message::ChatMessage receipt = quibtest::chatRecord(reader, me, 26, myId, now + 100, 1);
        im.sendFrame(me, 10, QByteArray::fromStdString(receipt.SerializeAsString()));
        spin();
        ASSERT_TRUE(idle());
        if (reader == stranger) {
            // Waits for the store to settle, so the 0 below is not merely a write still on its
            // way.
            ASSERT_TRUE(quibtest::waitSettled());
            EXPECT_EQ(stored(myId)->isRead.toLongLong(), 0) << "a stranger's receipt";
        }
    }
    // The same receipt from the account itself marks the stored message as read; the shown row
    // must follow.
    ASSERT_TRUE(waitUntil([&] { return stored(myId)->isRead.toLongLong() == 1; }));
    FMChatHistoryModel* rows = chat->viewModel()->history();
    ASSERT_TRUE(waitUntil([&] {
        return rows->data(rows->index(quibtest::rowOfId(*rows, myId)), FMChatHistoryModel::IsReadRole).toBool();
    }));
}

} // namespace

namespace {

// The account's own bar, as the user reaches it: the followed list, a click
// on the account, the keyboard button, the emoji button and an emoji.
TEST_F(OfficialSend, TheEmojiButtonPutsAnEmojiIntoTheAccountsBar) {
    // Goes from the menu to the text bar, the picker, the box and the wire, then back to the menu.
    accountRow(false);
    official->follow(me, "30001");
    auto* list = static_cast<FMOfficialAccountsListViewController*>(FMDetailScreens::officialAccountsScreen(session));
    show(list, QSize(700, 600));
    // Row 0 must be there before its rectangle is used for the click.
    ASSERT_TRUE(waitUntil([&] { return list->model()->replies() == 1; }));
    FMListView* table = list->tableView();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(list->model()->index(0)).center());
    ASSERT_TRUE(waitUntil([&] { return nav->childViewControllers().size() == 2; }));
    auto* chat = qobject_cast<FMOfficialAccountsViewController*>(nav->topViewController());
    ASSERT_NE(chat, nullptr);
    auto* bar = chat->view()->findChild<FMOfficialAccountsInputView*>();
    ASSERT_NE(bar, nullptr);
    // Starts from the bar with its three menu buttons in place, so the switch to the keyboard is
    // made from the filled menu.
    ASSERT_TRUE(waitUntil([&] { return bar->menuButtons().size() == 3; }));
    spin();

    QTest::mouseClick(bar->keyboardButton(), Qt::LeftButton);
    // Style 1 is the bar with the text box. It makes the input area 180 high, against 44 for the
    // menu checked at the end.
    ASSERT_EQ(bar->style(), 1u);
    EXPECT_TRUE(bar->faceButton()->isVisible());
    EXPECT_EQ(chat->inputArea()->height(), 180);
    QTest::mouseClick(bar->faceButton(), Qt::LeftButton);
    // The picker is looked for in the whole window, not under the bar, and only a visible one
    // counts, since findChildren returns hidden ones too.
    FMEmojiPickerView* picker = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (auto* p : window->findChildren<FMEmojiPickerView*>())
            if (p->isVisible()) picker = p;
        return picker != nullptr;
    }));
    // The frame of the first emoji is used as a position inside the picker, so its centre hits
    // that button.
    QTest::mouseClick(picker, Qt::LeftButton, {}, FMEmojiGrid::buttonFrameFromTop(0).center());
    EXPECT_FALSE(picker->isVisible());
    const auto items = bar->textView()->inputInfos();
    // The emoji arrives as one text item, a token in square brackets, and goes out as an ordinary
    // text message with that same token.
    ASSERT_EQ(items.size(), 1);
    const QString token = items.first().msgString;
    EXPECT_TRUE(token.startsWith('[') && token.endsWith(']')) << token.toStdString();
    EXPECT_TRUE(sent(1).isEmpty()) << "choosing an emoji sends nothing";
    // Return sends it to the account.
    QTest::keyClick(bar->textView(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return sent(1).size() == 1; }));
    EXPECT_EQ(QString::fromStdString(sent(1).first().content()), token);
    EXPECT_EQ(QString::fromStdString(sent(1).first().touserid()), newsUserId);

    // Back to the menu: the list takes the height again, the newest row in view.
    QTest::mouseClick(bar->menuButton(), Qt::LeftButton);
    // Down from 180 to 44, which gives the list 136 pixels back.
    EXPECT_EQ(chat->inputArea()->height(), 44);
    // The scroll bar at its maximum means the end of the list is in view; the wait allows for the
    // new layout.
    ASSERT_TRUE(waitUntil([&] {
        QScrollBar* s = chat->tableView()->verticalScrollBar();
        return s->value() == s->maximum();
    }));
}

} // namespace
