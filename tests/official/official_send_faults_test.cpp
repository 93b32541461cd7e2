// The account's own bar when the store stops between two items of one send
// (another program takes the file's lock, the disk has no room left): what
// went leaves the box, what did not stays in it with its picture, the
// person is told once, and Return sends the rest once.
#include "OfficialFixture.h"

#include "presentation/FMChatHistoryModel.h"
#include "presentation/FMChatInput.h"
#include "presentation/FMChatSender.h"
#include "presentation/FMChatViewModel.h"
#include "presentation/FMOfficialAccountsList.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBTableName.h"
#include "storage/FMUserModel.h"
#include "support/CountedReports.h"
#include "support/InterfaceLanguage.h"
#include "support/StoreFaults.h"
#include "ui/chat/input/FMChatTextView.h"
#include "ui/detail/FMDetailScreens.h"
#include "ui/kit/FMButton.h"
#include "ui/kit/FMListView.h"
#include "ui/official/FMOfficialAccountsListViewController.h"
#include "ui/official/FMOfficialAccountsViewController.h"
#include "ui/official/FMOfficialInputBar.h"

#include <QClipboard>
#include <QDateTime>
#include <QImage>
#include <QMessageBox>
#include <QMimeData>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <tuple>

using officialtest::waitUntil;

namespace {

// The single test here sends text, picture, text from an official account's bar with real key
// events, and makes the store fail from inside the signal that reports the first text as stored.
// It then compares what the server took, counted by message id, with the rows in the account's
// message table and the items still in the box. The fault is lifted and a second Return must send
// the remainder. Two faults in two interface languages give four rounds over one conversation, so
// picture counts add up from round to round while the texts are numbered per round.
QStringList noticesShown() {
    QStringList out;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* hud = qobject_cast<FMHUD*>(w); hud && !hud->isHidden()) out << hud->text();
    return out;
}

// Both fragments must stand in the same notice; a cause in one and the "not sent" words in another
// do not count.
bool noticeShown(const QString& cause, const QString& notSent) {
    const QStringList notices = noticesShown();
    return std::any_of(notices.cbegin(), notices.cend(),
                       [&](const QString& t) { return t.contains(cause) && t.contains(notSent); });
}

class OfficialSendFaults : public officialtest::OfficialFixture {
protected:
    // Holds the pictures until the fixture is destroyed, since a picture kept in the box is read
    // again by the second Return.
    QTemporaryDir files;
    // Both faults are members rather than locals of the test, so TearDown can lift them after a
    // failed ASSERT has left the test body early.
    quibtest::OtherConnection other;
    quibtest::NoRoomFor noRoom;

    // Lifts both faults first, so the base fixture is taken down with neither of them in force.
    void TearDown() override {
        other.letGo();
        noRoom.off();
        OfficialFixture::TearDown();
    }

    // The messages (by id) the signed-in user sent the account: of a type,
    // with those words when given.
    int sent(int type, const QString& content = QString()) const {
        // Counting distinct ids means that one message taken twice counts once, while a second
        // message with the same words, which has its own id, counts as two.
        QSet<QString> ids;
        for (const QByteArray& body : im.chatsTaken(me)) {
            Message::ChatMessage m;
            if (m.ParseFromArray(body.constData(), int(body.size())) && m.type() == type &&
                (content.isEmpty() || QString::fromStdString(m.content()) == content))
                ids.insert(QString::fromStdString(m.messagehead().messageid()));
        }
        return int(ids.size());
    }
    int storedRows(int type, const QString& content = QString()) const {
        // A table name cannot be bound as a parameter, so it is quoted and put into the text; the
        // type and the words are bound.
        const QString table = FDBTableName::quoted(FDBTableName::messageTable(newsUserId));
        const auto rows = content.isEmpty()
                              ? FDBDatabase::shared()->FDB_executeQuery(
                                    QStringLiteral("SELECT count(*) AS n FROM %1 WHERE type=?").arg(table), {type})
                              : FDBDatabase::shared()->FDB_executeQuery(
                                    QStringLiteral("SELECT count(*) AS n FROM %1 WHERE type=? AND content=?").arg(table),
                                    {type, content});
        // A failed query gives -1, not 0. The first round expects 0 stored pictures, and a failed
        // read must not pass for that.
        return rows && !rows->isEmpty() ? rows->first().value("n").toInt() : -1;
    }
    // Uses EXPECT because a fatal ASSERT cannot stand in a function that returns a value.
    QString png(const QString& name) {
        QImage image(30, 20, QImage::Format_RGB32);
        image.fill(Qt::red);
        const QString path = files.filePath(name);
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }
};

// Follows one round as: first text stored, fault on, picture refused, both remaining items kept,
// fault off, Return, remainder sent.
TEST_F(OfficialSendFaults, WhatWentLeavesTheBoxWhatDidNotStaysAndGoesOnceAfter) {
    auto row = std::make_shared<FMUserModel>();
    row->userId = newsUserId;
    row->setUserNickname("链上观察");
    row->setLastSysncTime(QDateTime::currentSecsSinceEpoch());
    ASSERT_TRUE(row->FDB_write());
    official->follow(me, "30001");
    // The account as the user reaches it: the followed list, a click on it,
    // the keyboard button.
    auto* list = static_cast<FMOfficialAccountsListViewController*>(FMDetailScreens::officialAccountsScreen(session));
    show(list, QSize(700, 600));
    // The window notices show over, as the application's main window is.
    FMKit::ScopedMainWindow mainWindow(window.get());
    // The click below aims at the rectangle of row 0, which exists only once the list has its
    // reply.
    ASSERT_TRUE(waitUntil([&] { return list->model()->replies() == 1; }));
    FMListView* table = list->tableView();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(list->model()->index(0)).center());
    // Two controllers on the stack are the list and the conversation the click pushed over it.
    ASSERT_TRUE(waitUntil([&] { return nav->childViewControllers().size() == 2; }));
    auto* chat = qobject_cast<FMOfficialAccountsViewController*>(nav->topViewController());
    ASSERT_NE(chat, nullptr);
    auto* bar = chat->view()->findChild<FMOfficialAccountsInputView*>();
    ASSERT_NE(bar, nullptr);
    spin();
    QTest::mouseClick(bar->keyboardButton(), Qt::LeftButton);
    FMChatTextView* box = bar->textView();
    box->setFocus();

    // Each entry pairs a way to start and stop a fault with the words its notice must contain. An
    // ASSERT inside these lambdas leaves only the lambda, not the test.
    const struct {
        const char* what;
        std::function<void()> on, off;
        QString english, chinese;
    } faults[] = {
        {"another program holds the file", [&] { ASSERT_TRUE(other.hold()); }, [&] { other.letGo(); },
         "Another program is using the data file", QStringLiteral("另一个程序正在使用数据文件")},
        {"no room left on the disk", [&] { noRoom.on(newsUserId); }, [&] { noRoom.off(); }, "The disk is full",
         QStringLiteral("磁盘已满")},
    };
    // Runs on through both loops, 1 to 4, and so is also the number of pictures that should have
    // been sent by the end of a round.
    int n = 0;
    for (const auto& fault : faults)
        for (const auto& [language, cause, notSent] :
             {std::tuple{"en", fault.english, QStringLiteral("was not sent")},
              std::tuple{"zh", fault.chinese, QStringLiteral("没有发送")}}) {
            SCOPED_TRACE(std::string(fault.what) + " (" + language + ")");
            quibtest::InterfaceLanguage interfaceLanguage(QString::fromLatin1(language));
            // Made anew in each round, so the count of 1 expected below belongs to this round
            // alone.
            quibtest::CountedReports told(FMReport::Kind::MessageNotStored);
            // Texts go as typed: the spaces are theirs.
            const QString first = QStringLiteral(" first %1").arg(++n), last = QStringLiteral("last %1 ").arg(n);
            // A file name per round, such as pic1.png, lets the check of the box tell this round's
            // picture from an earlier one.
            const QString picture = png(QStringLiteral("pic%1.png").arg(n));
            QTest::keyClicks(box, first);
            auto* mime = new QMimeData;
            mime->setUrls({QUrl::fromLocalFile(picture)});
            // The clipboard takes ownership of the mime data, so it is not deleted here.
            QApplication::clipboard()->setMimeData(mime);
            QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
            QTest::keyClicks(box, last);
            // Text, file, text: the paste must split the typed words into two separate items.
            ASSERT_EQ(box->inputInfos().size(), 3);

            // The signal can come once per stored message; the exchange lets only the first one
            // start the fault, which places it exactly between items one and two.
            bool stopped = false;
            const auto between = QObject::connect(chat->sender(), &FMChatSender::messageStored, box, [&] {
                if (!std::exchange(stopped, true)) fault.on();
            });
            QTest::keyClick(box, Qt::Key_Return);
            // The lambda refers to locals of this round, so the connection must not outlive it.
            QObject::disconnect(between);
            // Checked straight after the key, with no wait: the first text has to be stored while
            // Return is being handled.
            ASSERT_TRUE(stopped);
            ASSERT_TRUE(waitUntil([&] { return noticeShown(cause, notSent); }, quibtest::kHangMs))
                << noticesShown().join("; ").toStdString() << " told " << told.count;
            // Two items were left behind, yet there is one report for the whole send.
            EXPECT_EQ(told.count, 1);
            // The fault is still on here: a message stored before it goes out all the same.
            ASSERT_TRUE(waitUntil([&] { return sent(1, first) == 1; }));
            EXPECT_EQ(box->inputInfos(), QList<FMChatTextViewInputInfo>({FMChatTextViewInputInfo::file(picture),
                                                                         FMChatTextViewInputInfo::text(last)}))
                << "the box keeps what did not go, in its order, with its picture";
            // Closes the alerts of this round, so none stays open into the next.
            for (QMessageBox* alert : quibtest::alertsShown()) alert->done(0);
            fault.off();
            // Read only after the fault is lifted, because the count needs the same database. Only
            // pictures of earlier rounds are stored: round 3 expects 2.
            EXPECT_EQ(storedRows(2), n - 1);

            QTest::keyClick(box, Qt::Key_Return);
            // The picture is counted by type alone, as a total, since its content on the wire is
            // not the local path.
            ASSERT_TRUE(waitUntil([&] { return sent(1, last) == 1 && sent(2) == n; }, 20000));
            EXPECT_TRUE(box->inputInfos().isEmpty());
            EXPECT_EQ(sent(1, first), 1) << "nothing sent twice";
            EXPECT_EQ(storedRows(1, first), 1);
            EXPECT_EQ(storedRows(1, last), 1);
            EXPECT_EQ(storedRows(2), n);
            // The second, successful send must add no report.
            EXPECT_EQ(told.count, 1);
        }
}

} // namespace
