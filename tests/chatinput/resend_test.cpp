// The failed mark of a file message whose upload failed, in the chat window
// with its input as the application composes them: the same message (same
// id, same row) uploads its file again and goes out once it is up; an upload
// failing again, or a file gone meanwhile, leaves it failed, not sending.
#include "chatinput/ChatInputFixture.h"

#include "foundation/FMFileManager.h"
#include "im/Message.pb.h"
#include "presentation/FMChatHistoryModel.h"
#include "presentation/FMChatViewModel.h"
#include "storage/JXUserObject.h"
#include "ui/chat/JXBaseChatCell.h"
#include "ui/chat/JXChatViewController.h"
#include "ui/chat/input/FMEmojiPickerView.h"
#include "ui/chat/input/FMMentionListViewController.h"
#include "ui/kit/FMListView.h"
#include "ui/kit/FMNavigationController.h"
#include "support/HistoryRow.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

using namespace chatinput_test;

namespace {

// Makes the object store refuse uploads, presses the failed mark where the chat draws it, and
// follows one message id through the row shown, the row stored, the frames the IM server took and
// the peer's inbox. openChat comes first in each test, because the helpers reach the list through
// the screen it creates. Sends start at the input's sender instead of the keyboard. In both the
// shown and the stored state, 0 is sending, 1 is sent and -2 is failed.
QString writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

// Uses EXPECT because the ASSERT macros cannot be used in a function that returns a value. The
// extension decides the picture's format.
QString writeImage(const QString& path) {
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    EXPECT_TRUE(image.save(path));
    return path;
}

class ChatResend : public ChatInputTest {
protected:
    std::unique_ptr<FMNavigationController> nav;
    // This pointer and the next are null until openChat sets them.
    JXChatViewController* chat = nullptr;
    FMChatInputView* input = nullptr;

    void TearDown() override {
        // The screens were given the session, so they go before the base class tears it down, and
        // events still queued for them are handled in between.
        nav.reset();
        QCoreApplication::processEvents();
        ChatInputTest::TearDown();
    }

    // The conversation as the detail pane opens it: the window, its input
    // below, on a stack given the session.
    void openChat(const QString& peer) {
        // The friend's row is written first, so that the lookup by id that follows has a user to
        // find.
        auto row = friendRow(peer);
        auto user = JXUserObject::sharedInstance()->getUserById(peer);
        ASSERT_TRUE(user);
        chat = new JXChatViewController(user);
        nav = std::make_unique<FMNavigationController>();
        nav->setSession(session);
        nav->pushRootViewController(chat);
        input = FMView::make<FMChatInputView>(session, row);
        chat->setInputWidget(input);
        nav->view()->resize(700, 600);
        nav->view()->show();
        QCoreApplication::processEvents();
    }

    FMChatHistoryModel* rows() const { return chat->viewModel()->history(); }
    int sendState(const QString& id) const {
        const int row = quibtest::rowOfId(*rows(), id);
        // 99 stands for no such row. It equals none of the real states, so a wait for one of those
        // keeps waiting until the row appears.
        return row < 0 ? 99 : rows()->data(rows()->index(row), FMChatHistoryModel::SendStateRole).toInt();
    }
    // Reads the database and not the model, so a test can tell a state that is merely shown from
    // one that was kept.
    int storedState(const QString& id) const {
        const auto m = storedMine(bob, id);
        return m ? m->isSend.toInt() : 99;
    }
    // Command-10 frames of that message the IM server took from the user.
    QList<Message::ChatMessage> onTheWire(const QString& id) const {
        QList<Message::ChatMessage> out;
        for (const QByteArray& body : im.chatsTaken(me)) {
            Message::ChatMessage m;
            // Bodies that do not parse are skipped. A frame sent twice appears twice, so the
            // callers look at the last one and do not count on there being just one.
            if (m.ParseFromArray(body.constData(), int(body.size())) &&
                QString::fromStdString(m.messagehead().messageid()) == id)
                out << m;
        }
        return out;
    }
    // The user presses the row's failed mark.
    void pressFailedMark(const QString& id) {
        // An unknown id gives a negative row, whose index is invalid and stops the test at the
        // next line.
        const QModelIndex index = rows()->index(quibtest::rowOfId(*rows(), id));
        ASSERT_TRUE(index.isValid());
        // The mark's place is worked out from the row's rectangle in the viewport, so the row has
        // to be scrolled into view, and the events handled, before it is measured.
        chat->tableView()->scrollTo(index);
        QCoreApplication::processEvents();
        auto* kind = dynamic_cast<JXBaseChatCell*>(chat->tableView()->rowDelegate()->kindAt(index));
        ASSERT_TRUE(kind);
        const auto value = index.data(FMRowModel::RowValueRole).value<FMChatRowValue>();
        // The mark is no widget that could be clicked. The cell's own layout gives its rectangle,
        // from the row's value and place, and a null one when the row shows no mark.
        const QRect mark = kind->layout(value, chat->tableView()->visualRect(index)).failedMark;
        ASSERT_FALSE(mark.isNull()) << "no failed mark shown";
        ASSERT_TRUE(chat->pressAt(mark.center(), Qt::LeftButton));
    }
    void failsAgain(const QString& id) {
        // Store and screen must both say failed, since either could change without the other.
        // Callers wrap this in ASSERT_NO_FATAL_FAILURE, because a failed ASSERT leaves only this
        // function.
        ASSERT_TRUE(waitUntil([&] { return storedState(id) == -2 && sendState(id) == -2; }, 20000))
            << "stored " << storedState(id) << ", shown " << sendState(id);
    }
};

TEST_F(ChatResend, AFailedUploadIsUploadedAgainByTheFailedMarkAndSentWithTheSameId) {
    QTemporaryDir dir;
    openChat(bob);
    // The type is the one expected on the wire. The functions run later, inside the loop, so each
    // file is written just before it is sent.
    const struct {
        const char* name;
        int type;
        std::function<std::shared_ptr<JXMessageObject>(FMChatSender*)> send;
    } cases[] = {
        {"picture", 2, [&](FMChatSender* s) { return s->sendFileWithURL(writeImage(dir.filePath("shot.png"))); }},
        {"voice", 3,
         [&](FMChatSender* s) {
             return s->sendVoice(writeFile(dir.filePath("rec.amr"), "#!AMR\n" + QByteArray(900, 'a')), 2.4);
         }},
        {"file", 9, [&](FMChatSender* s) { return s->sendFileWithURL(writeFile(dir.filePath("notes.txt"), "notes")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The refusals have to outlast this upload's attempts; the 0 further down lifts them
        // before the mark is pressed.
        store.failInitiations(100);
        const auto m = c.send(input->sender());
        ASSERT_TRUE(m);
        const QString id = m->messageId;
        ASSERT_NO_FATAL_FAILURE(failsAgain(id));
        EXPECT_TRUE(onTheWire(id).isEmpty()) << "nothing goes out before its file is up";
        // Counted after the failure, so the same number at the end proves that the resend added no
        // row. In the third case it is 3, and the message must sit at index 2.
        const int count = rows()->rowCount();

        store.failInitiations(0);
        ASSERT_NO_FATAL_FAILURE(pressFailedMark(id));
        // Read without waiting: the press itself has to change the state.
        EXPECT_EQ(sendState(id), 0) << "sending again";
        EXPECT_EQ(quibtest::rowOfId(*rows(), id), count - 1) << "moved to the end";
        ASSERT_TRUE(waitUntil([&] { return atBobWithId(id) != nullptr; }, 20000));
        const QList<Message::ChatMessage> wire = onTheWire(id);
        ASSERT_FALSE(wire.isEmpty());
        EXPECT_EQ(wire.last().type(), c.type);
        const QString url = QString::fromStdString(wire.last().content());
        EXPECT_TRUE(url.startsWith("http")) << url.toStdString();
        // One address in three places: the frame, the message the peer got and the stored row.
        EXPECT_EQ(atBobWithId(id)->content, url);
        const auto stored = storedMine(bob, id);
        EXPECT_TRUE(stored->isUpload.toBool());
        EXPECT_EQ(stored->content, url);
        // Waited for separately, since the peer can have the message before the sender's row has
        // turned to sent.
        ASSERT_TRUE(waitUntil([&] { return sendState(id) == 1; }, 10000)) << "shown sent";
        EXPECT_EQ(rows()->rowCount(), count) << "the same row, not a new message";
    }
}

TEST_F(ChatResend, AResendThatFailsAgainOrFindsTheFileGoneShowsFailedUntilItCanGo) {
    QTemporaryDir dir;
    openChat(bob);
    const QString path = writeImage(dir.filePath("shot.png"));
    QFile kept(path);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // Kept to recognise the upload's copy by its contents and to put the same file back at the
    // end.
    const QByteArray bytes = kept.readAll();
    kept.close();

    // Has to cover two uploads, the first send and the first press of the mark.
    store.failInitiations(1000);
    const auto m = input->sender()->sendFileWithURL(path);
    ASSERT_TRUE(m);
    const QString id = m->messageId;
    ASSERT_NO_FATAL_FAILURE(failsAgain(id));

    // The store still refuses: failed again, not "sending" for ever.
    ASSERT_NO_FATAL_FAILURE(pressFailedMark(id));
    // Without this check the wait below could be met by the -2 left from the first failure.
    EXPECT_EQ(sendState(id), 0);
    ASSERT_NO_FATAL_FAILURE(failsAgain(id));

    // The file is gone, and so is the copy kept for its upload: failed
    // again, nothing asked of the store.
    store.failInitiations(0);
    ASSERT_TRUE(QFile::remove(path));
    const QString cache = FMFileManager::sharedManager()->fileCachePath();
    const QByteArray md5 = QCryptographicHash::hash(bytes, QCryptographicHash::Md5);
    // The cached copy is found by the MD5 of its contents, so its name does not matter, and other
    // files in the folder are left alone.
    for (const QFileInfo& f : QDir(cache).entryInfoList(QDir::Files)) {
        QFile copy(f.absoluteFilePath());
        if (copy.open(QIODevice::ReadOnly) && QCryptographicHash::hash(copy.readAll(), QCryptographicHash::Md5) == md5)
            ASSERT_TRUE(QFile::remove(f.absoluteFilePath()));
    }
    // The store accepts again by now, so only the missing file can make the presses fail. An
    // unchanged count shows that they stopped before asking the store.
    const int requests = int(store.requests().size());
    // The second press shows that the first one left a mark that can be pressed again.
    for (int press = 0; press < 2; ++press) {
        ASSERT_NO_FATAL_FAILURE(pressFailedMark(id));
        ASSERT_NO_FATAL_FAILURE(failsAgain(id));
    }
    EXPECT_EQ(int(store.requests().size()), requests);
    EXPECT_TRUE(onTheWire(id).isEmpty());

    // Back in place: the next press sends it.
    writeFile(path, bytes);
    ASSERT_NO_FATAL_FAILURE(pressFailedMark(id));
    ASSERT_TRUE(waitUntil([&] { return atBobWithId(id) != nullptr; }, 20000));
    EXPECT_TRUE(atBobWithId(id)->content.startsWith("http"));
    ASSERT_TRUE(waitUntil([&] { return sendState(id) == 1; }, 10000));
    // Four presses in all, and still the one row.
    EXPECT_EQ(rows()->rowCount(), 1);
}

} // namespace
