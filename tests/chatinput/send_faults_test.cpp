// Sends the store stops part way: another program takes the account file's
// lock, or the disk has no room left, between two items of one send. What
// went is not offered again, the input keeps what did not (in its order,
// with its picture), the person is told once in the interface's language,
// and the next Return sends the rest once. A resend the store cannot keep
// stays failed and is told, and goes once the store takes it; a file whose
// address the store refuses once it is up is not sent, and one whose address
// waits for a held file goes once it is free.
#include "chatinput/ChatInputFixture.h"

#include "im/Message.pb.h"
#include "presentation/FMChatHistoryModel.h"
#include "presentation/FMChatViewModel.h"
#include "storage/FDBTableName.h"
#include "storage/JXUserObject.h"
#include "ui/detail/FMDetailScreens.h"
#include "support/CountedReports.h"
#include "support/HistoryRow.h"
#include "support/InterfaceLanguage.h"
#include "support/StoreFaults.h"
#include "ui/chat/JXBaseChatCell.h"
#include "ui/chat/JXChatViewController.h"
#include "ui/chat/input/FMMentionListViewController.h"
#include "ui/kit/FMHUD.h"
#include "ui/kit/FMLastingNotice.h"
#include "ui/kit/FMListView.h"
#include "ui/kit/FMNavigationController.h"

#include <QClipboard>
#include <QSet>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <tuple>

using namespace chatinput_test;

namespace {

// What the store meets, what lifts it, and how the person hears of it.
struct Fault {
    const char* what;
    std::function<void(const QString& conversation)> on;
    std::function<void()> off;
    QString english, chinese;
};

// The notices on screen (the transient overlay).
QStringList noticesShown() {
    QStringList out;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* hud = qobject_cast<FMHUD*>(w); hud && !hud->isHidden()) out << hud->text();
    return out;
}

bool noticeShown(const QString& cause, const QString& notSent) {
    const QStringList notices = noticesShown();
    return std::any_of(notices.cbegin(), notices.cend(),
                       [&](const QString& t) { return t.contains(cause) && t.contains(notSent); });
}

// The store's own alert of a cause is closed as a person closes it.
void closeAlerts() {
    for (QMessageBox* box : quibtest::alertsShown()) QTest::mouseClick(box->buttons().value(0), Qt::LeftButton);
}

QString writeImage(const QString& path) {
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    EXPECT_TRUE(image.save(path));
    return path;
}

// Rows of the conversation of that type (and words, when given).
int storedRows(const QString& conversation, int type, const QString& content = QString()) {
    const QString table = FDBTableName::quoted(FDBTableName::messageTable(conversation));
    const auto rows = content.isEmpty()
                          ? FDBDatabase::shared()->FDB_executeQuery(
                                QStringLiteral("SELECT count(*) AS n FROM %1 WHERE type=?").arg(table), {type})
                          : FDBDatabase::shared()->FDB_executeQuery(
                                QStringLiteral("SELECT count(*) AS n FROM %1 WHERE type=? AND content=?").arg(table),
                                {type, content});
    return rows && !rows->isEmpty() ? rows->first().value("n").toInt() : -1;
}

class SendFaults : public ChatInputTest {
protected:
    std::unique_ptr<FMNavigationController> nav;
    std::unique_ptr<FMKit::ScopedMainWindow> shownOver; // where notices show
    JXChatViewController* chat = nullptr;
    FMChatInputView* input = nullptr;
    QTemporaryDir dir;
    quibtest::OtherConnection other;
    quibtest::NoRoomFor noRoom;

    void TearDown() override {
        other.letGo();
        noRoom.off();
        closeAlerts();
        shownOver.reset();
        nav.reset();
        QCoreApplication::processEvents();
        ChatInputTest::TearDown();
    }

    QList<Fault> faults() {
        return {
            {"another program holds the file", [this](const QString&) { ASSERT_TRUE(other.hold()); },
             [this] { other.letGo(); }, "Another program is using the data file",
             QStringLiteral("另一个程序正在使用数据文件")},
            {"no room left on the disk", [this](const QString& chat) { noRoom.on(chat); }, [this] { noRoom.off(); },
             "The disk is full", QStringLiteral("磁盘已满")},
        };
    }

    // The conversation as the main window's list opens it: the detail
    // pane's chat screen with its input, on a stack given the session.
    void openChat(const QString& peer) {
        shownOver.reset();
        nav.reset();
        QCoreApplication::processEvents();
        friendRow(peer);
        chat = qobject_cast<JXChatViewController*>(FMDetailScreens::chatScreen(session, peer, "Bob"));
        ASSERT_TRUE(chat);
        nav = std::make_unique<FMNavigationController>();
        nav->setSession(session);
        nav->pushRootViewController(chat);
        nav->view()->resize(700, 600);
        nav->view()->show();
        shownOver = std::make_unique<FMKit::ScopedMainWindow>(nav->view());
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        input = chat->inputArea()->findChild<FMChatInputView*>();
        ASSERT_TRUE(input);
        input->textView()->setFocus();
        QCoreApplication::processEvents();
    }

    FMChatHistoryModel* rows() const { return chat->viewModel()->history(); }
    int shown(int type, const QString& content = QString()) const {
        int n = 0;
        for (int i = 0; i < rows()->rowCount(); ++i)
            if (const auto m = rows()->messageAt(i))
                n += m->typeValue() == type && (content.isEmpty() || m->content == content);
        return n;
    }
    int sendState(const QString& id) const {
        const int row = quibtest::rowOfId(*rows(), id);
        return row < 0 ? 99 : rows()->data(rows()->index(row), FMChatHistoryModel::SendStateRole).toInt();
    }
    int storedState(const QString& id) const {
        const auto m = storedMine(bob, id);
        return m ? m->isSend.toInt() : 99;
    }

    // The messages (by id: a frame sent again is the same message) the IM
    // server took from the user: of a type, with those words or that id when
    // given.
    int onTheWire(int type, const QString& content = QString(), const QString& id = QString()) const {
        QSet<QString> ids;
        for (const QByteArray& body : im.chatsTaken(me)) {
            Message::ChatMessage m;
            if (!m.ParseFromArray(body.constData(), int(body.size())) || m.type() != type) continue;
            const QString mid = QString::fromStdString(m.messagehead().messageid());
            if (!content.isEmpty() && QString::fromStdString(m.content()) != content) continue;
            if (!id.isEmpty() && mid != id) continue;
            ids.insert(mid);
        }
        return int(ids.size());
    }
    // The messages the peer got, by id.
    int atBobOf(int type, const QString& content = QString()) const {
        QSet<QString> ids;
        for (const JXXMPP::Msg& m : atBob)
            if (m->typeValue() == type && (content.isEmpty() || m->content == content)) ids.insert(m->messageId);
        return int(ids.size());
    }

    // Pasted as a person pastes a picture copied from a folder.
    void pastePicture(const QString& path) {
        auto* mime = new QMimeData;
        mime->setUrls({QUrl::fromLocalFile(path)});
        QApplication::clipboard()->setMimeData(mime);
        QTest::keyClick(input->textView(), Qt::Key_V, Qt::ControlModifier);
    }

    // The user presses the row's failed mark.
    void pressFailedMark(const QString& id) {
        const QModelIndex index = rows()->index(quibtest::rowOfId(*rows(), id));
        ASSERT_TRUE(index.isValid());
        chat->tableView()->scrollTo(index);
        QCoreApplication::processEvents();
        auto* kind = dynamic_cast<JXBaseChatCell*>(chat->tableView()->rowDelegate()->kindAt(index));
        ASSERT_TRUE(kind);
        const auto value = index.data(FMRowModel::RowValueRole).value<FMChatRowValue>();
        const QRect mark = kind->layout(value, chat->tableView()->visualRect(index)).failedMark;
        ASSERT_FALSE(mark.isNull()) << "no failed mark shown";
        ASSERT_TRUE(chat->pressAt(mark.center(), Qt::LeftButton));
    }
};

// A text, a picture and a text, the store stopping right after the first
// text went: that text reached the peer once and left the input; the
// picture and the last text stay there in their order, neither shown nor
// sent, and the person is told once why. Return, once the store takes
// them, sends those two once, and the first text is never sent again.
TEST_F(SendFaults, WhatWentBeforeTheStoreStoppedLeavesTheInputAndTheRestGoesOnceAfter) {
    int n = 0;
    for (const Fault& fault : faults())
        for (const auto& [language, cause, notSent] :
             {std::tuple{"en", fault.english, QStringLiteral("was not sent")},
              std::tuple{"zh", fault.chinese, QStringLiteral("没有发送")}}) {
            SCOPED_TRACE(std::string(fault.what) + " (" + language + ")");
            quibtest::InterfaceLanguage interfaceLanguage(QString::fromLatin1(language));
            ASSERT_NO_FATAL_FAILURE(openChat(bob));
            quibtest::CountedReports told(FMReport::Kind::MessageNotStored);
            // The first text runs over two lines.
            const QString first = QStringLiteral("first %1\nand more").arg(++n), last = QStringLiteral("last %1").arg(n);
            const QString picture = writeImage(dir.filePath(QStringLiteral("shot%1.png").arg(n)));
            const int picturesSent = atBobOf(2);
            QTest::keyClicks(input->textView(), first.section('\n', 0, 0));
            QTest::keyClick(input->textView(), Qt::Key_Return, Qt::ControlModifier);
            QTest::keyClicks(input->textView(), first.section('\n', 1));
            ASSERT_NO_FATAL_FAILURE(pastePicture(picture));
            QTest::keyClicks(input->textView(), last);
            ASSERT_EQ(input->textView()->inputInfos().size(), 3);

            // The store stops once the first item is stored and sent.
            bool stopped = false;
            const auto between = QObject::connect(input, &FMChatInputView::messageStored, input, [&] {
                if (!std::exchange(stopped, true)) fault.on(bob);
            });
            QTest::keyClick(input->textView(), Qt::Key_Return);
            QObject::disconnect(between);
            ASSERT_TRUE(stopped);
            ASSERT_TRUE(waitUntil([&] { return noticeShown(cause, notSent); }, quibtest::kHangMs))
                << noticesShown().join("; ").toStdString();
            EXPECT_EQ(told.count, 1) << "told once for the one send";
            ASSERT_TRUE(waitUntil([&] { return atBobOf(1, first) == 1; }, 10000)) << "what went reached the peer";
            EXPECT_EQ(input->textView()->inputInfos(),
                      QList<FMChatTextViewInputInfo>({FMChatTextViewInputInfo::file(picture),
                                                      FMChatTextViewInputInfo::text(last)}))
                << "the input holds only what did not go, in its order";
            EXPECT_EQ(shown(1, first), 1);
            EXPECT_EQ(shown(1, last), 0);
            closeAlerts();
            fault.off();
            EXPECT_EQ(storedRows(bob, 2), n - 1) << "the picture was not stored";

            // The store takes them again: Return sends the rest, once.
            QTest::keyClick(input->textView(), Qt::Key_Return);
            ASSERT_TRUE(waitUntil([&] { return atBobOf(1, last) == 1 && atBobOf(2) == picturesSent + 1; }, 20000));
            EXPECT_TRUE(input->textView()->plainText().isEmpty());
            EXPECT_EQ(told.count, 1);
            EXPECT_EQ(onTheWire(1, first), 1) << "nothing sent twice";
            EXPECT_EQ(atBobOf(1, first), 1);
            EXPECT_EQ(onTheWire(1, last), 1);
            EXPECT_EQ(storedRows(bob, 1, first), 1);
            EXPECT_EQ(storedRows(bob, 1, last), 1);
            EXPECT_EQ(storedRows(bob, 2), n);
            EXPECT_EQ(shown(1, first), 1) << "one bubble each";
            EXPECT_EQ(shown(1, last), 1);
            EXPECT_EQ(shown(2), n);
        }
}

// Pressing the failed mark while another program holds the file: the
// message stays failed where it is, nothing leaves, and the person is told;
// pressed again once the file is free, it goes once.
TEST_F(SendFaults, AResendTheStoreCannotKeepStaysFailedAndIsToldThenGoesOnce) {
    auto m = std::make_shared<JXMessageObject>();
    m->messageId = newId();
    m->setFromUserId(me);
    m->setToUserId(bob);
    m->type = qint64(1);
    m->content = QStringLiteral("once more");
    m->timeSend = TimeUtil::now() - 60;
    m->isRead = qint64(0);
    m->isSend = qint64(-2);
    m->isUpload = qint64(1);
    ASSERT_TRUE(m->insert());
    const QString id = m->messageId;
    ASSERT_NO_FATAL_FAILURE(openChat(bob));
    ASSERT_EQ(sendState(id), -2);
    quibtest::CountedReports told(FMReport::Kind::MessageNotStored);

    ASSERT_TRUE(other.hold());
    ASSERT_NO_FATAL_FAILURE(pressFailedMark(id));
    ASSERT_TRUE(waitUntil([&] { return noticeShown("Another program is using the data file", "was not sent"); },
                          quibtest::kHangMs))
        << noticesShown().join("; ").toStdString();
    EXPECT_EQ(told.count, 1);
    EXPECT_EQ(sendState(id), -2) << "still failed, its mark still there";
    EXPECT_EQ(storedState(id), -2);
    other.letGo();
    QCoreApplication::processEvents();
    EXPECT_EQ(onTheWire(1, QString(), id), 0) << "nothing left while the store could not keep it";

    ASSERT_NO_FATAL_FAILURE(pressFailedMark(id));
    ASSERT_TRUE(waitUntil([&] { return atBobOf(1, "once more") == 1; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return storedState(id) == 1 && sendState(id) == 1; }, 10000));
    EXPECT_EQ(onTheWire(1, QString(), id), 1);
    EXPECT_EQ(told.count, 1);
    EXPECT_EQ(rows()->rowCount(), 1);
}

// A picture whose upload ends while the store does not keep its address:
// the row refuses it, and it is not sent and the person is told; it shows
// failed at once, and its failed mark sends it once, with its address.
// Another program holding the file throws nothing away: the address waits
// for the file, the person is told it waits on the notice that lasts with
// the lock, nothing leaves meanwhile, and once the file is free it is stored
// and sent once, by itself.
TEST_F(SendFaults, AnUploadWhoseAddressIsNotStoredIsNotSent) {
    struct Row {
        const char* what;
        std::function<void()> on, off;
        QString cause;
        bool marksFailed;
        bool waitsForTheFile = false;
    };
    const QString table = FDBTableName::quoted(FDBTableName::messageTable(bob));
    const Row cases[] = {
        {"the row refuses its address",
         [&] {
             ASSERT_TRUE(FDBDatabase::shared()->FDB_executeUpdate(
                 QStringLiteral("CREATE TRIGGER refuse_address BEFORE UPDATE OF isUpload ON %1 "
                                "WHEN NEW.isUpload = 1 BEGIN SELECT RAISE(ABORT, 'refused'); END")
                     .arg(table)));
         },
         [] { FDBDatabase::shared()->FDB_executeUpdate(QStringLiteral("DROP TRIGGER refuse_address")); },
         "The message could not be saved", true},
        {"another program holds the file", [&] { ASSERT_TRUE(other.hold()); }, [&] { other.letGo(); },
         "Another program is using the data file", false, true},
    };
    quibtest::InterfaceLanguage interfaceLanguage(QStringLiteral("en"));
    ASSERT_NO_FATAL_FAILURE(openChat(bob));
    int n = 0;
    for (const Row& c : cases) {
        SCOPED_TRACE(c.what);
        quibtest::CountedReports told(FMReport::Kind::MessageNotStored);
        const int picturesSent = atBobOf(2);
        ASSERT_NO_FATAL_FAILURE(pastePicture(writeImage(dir.filePath(QStringLiteral("up%1.png").arg(++n)))));
        store.holdPartsAfter(0);
        QTest::keyClick(input->textView(), Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return store.heldParts() > 0; }, 10000)) << "the upload is under way";
        ASSERT_EQ(shown(2), n);
        const QString id = rows()->messageAt(rows()->rowCount() - 1)->messageId;
        ASSERT_NO_FATAL_FAILURE(c.on());
        store.releaseHeldParts();
        if (c.waitsForTheFile) {
            // Up once the address waits: the upload is over and kept.
            ASSERT_TRUE(waitUntil([] { return FMLastingNotice::shown() != nullptr; }, 20000));
            EXPECT_TRUE(FMLastingNotice::shown()->text().contains(c.cause))
                << FMLastingNotice::shown()->text().toStdString();
            EXPECT_TRUE(FMLastingNotice::shown()->text().contains("will be saved once it lets the file go"))
                << FMLastingNotice::shown()->text().toStdString();
            EXPECT_EQ(told.count, 0) << "nothing is refused";
            EXPECT_FALSE(noticeShown(c.cause, "was not sent")) << noticesShown().join("; ").toStdString();
            EXPECT_EQ(onTheWire(2, QString(), id), 0) << "not sent before its address is stored";
            EXPECT_NE(sendState(id), -2) << "not shown failed: it goes once the file is free";
            c.off();
            ASSERT_TRUE(waitUntil([&] { return atBobOf(2) == picturesSent + 1; }, 20000))
                << "sent by itself once the file is free";
            EXPECT_TRUE(waitUntil([] { return FMLastingNotice::shown() == nullptr; })) << "the notice goes with the lock";
            ASSERT_TRUE(waitUntil([&] { return storedState(id) == 1 && sendState(id) == 1; }, 10000));
            EXPECT_EQ(onTheWire(2, QString(), id), 1) << "sent once";
            EXPECT_EQ(told.count, 0);
            const auto sent = storedMine(bob, id);
            ASSERT_TRUE(sent);
            EXPECT_TRUE(sent->isUpload.toBool()) << "its address is stored";
            EXPECT_TRUE(sent->content.startsWith("http")) << sent->content.toStdString();
            continue;
        }
        ASSERT_TRUE(waitUntil([&] { return noticeShown(c.cause, "was not sent"); }, 20000))
            << noticesShown().join("; ").toStdString();
        EXPECT_EQ(told.count, 1);
        EXPECT_EQ(onTheWire(2, QString(), id), 0) << "not sent without its address";
        if (c.marksFailed)
            EXPECT_TRUE(waitUntil([&] { return storedState(id) == -2 && sendState(id) == -2; })) << "shown failed";
        c.off();
        closeAlerts();
        QCoreApplication::processEvents();
        EXPECT_EQ(atBobOf(2), picturesSent);
        const auto kept = storedMine(bob, id);
        ASSERT_TRUE(kept);
        EXPECT_FALSE(kept->isUpload.toBool()) << "its address is not taken as stored";
        if (!c.marksFailed) continue;

        ASSERT_NO_FATAL_FAILURE(pressFailedMark(id));
        ASSERT_TRUE(waitUntil([&] { return onTheWire(2, QString(), id) > 0; }, 20000));
        ASSERT_TRUE(waitUntil([&] { return atBobOf(2) == picturesSent + 1; }, 10000));
        EXPECT_EQ(onTheWire(2, QString(), id), 1) << "sent once";
        const auto sent = storedMine(bob, id);
        EXPECT_TRUE(sent->isUpload.toBool());
        EXPECT_TRUE(sent->content.startsWith("http")) << sent->content.toStdString();
    }
}

} // namespace
