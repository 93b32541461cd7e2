// The conversation list under a person's pointer, on the signed-in main
// screen: the chat a click opens is the one whose row the person pressed,
// the row under a resting pointer stays there however the list re-sorts
// around it, and opening a chat leaves the rows where they are.
#include "MainWindowFixture.h"

#include "presentation/FMMainScreenModel.h"
#include "storage/JXUserObject.h"
#include "support/ManualClock.h"
#include "ui/kit/FMListView.h"
#include "ui/kit/FMSearchNavView.h"

#include <QApplication>
#include <QCursor>
#include <QWheelEvent>

#include <algorithm>
#include <array>

using namespace mainwindowtest;

namespace {

class SettledRowsTest : public MainWindowTest {
protected:
    std::shared_ptr<quibtest::ManualClock> clock;
    QString signedInAs;
    std::unique_ptr<JXTimerSource::Installed> installed;

    void SetUp() override {
        MainWindowTest::SetUp();
        clock = std::make_shared<quibtest::ManualClock>(double(QDateTime::currentSecsSinceEpoch()),
                                                        quibtest::ManualClock::Loop::Process);
        installed = std::make_unique<JXTimerSource::Installed>(clock);
    }
    void TearDown() override {
        // The pointer leaves the window: the next window does not open under it.
        QCursor::setPos(QPoint(-10000, -10000));
        clock->cancelAll();
        MainWindowTest::TearDown();
        installed.reset();
    }

    // Signed in and online on the clock moved by hand.
    bool online(const quibtest::TestLoginService::Account& a) {
        if (!signIn(a)) return false;
        signedInAs = a.userId;
        if (!waitUntil([&] { return main()->screenModel()->steps().count("im login") == 2; }, 10000)) return false;
        clock->advance(1.0);
        return waitUntil([&] { return app->session()->im()->isLogined() == 1; }, 10000);
    }

    // A text whose send time is given (milliseconds), written as it arrives:
    // the clock moves on to its time first.
    void sendAt(const QString& from, const QString& to, const QString& text, const QString& id, qint64 ms) {
        if (const double at = double(ms) / 1000.0; at > clock->now()) clock->advance(at - clock->now());
        im.postChatMessage(textMessage(from, to, text, id, ms));
    }
    QString me() const { return signedInAs; }
    static QString storedContent(const QString& id) {
        const auto row = JXUserObject::sharedInstance()->getUserById(id);
        return row ? row->content : QString();
    }

    static int storedUnread(const QString& id) {
        const auto row = JXUserObject::sharedInstance()->getUserById(id);
        return row ? row->unReadMsgs : -1;
    }

    QStringList order() const {
        QStringList ids;
        for (int row = 0; row < model()->rowCount(); ++row)
            ids << model()->data(model()->index(row), FMConversationListModel::ConversationIdRole).toString();
        return ids;
    }
    QWidget* viewport() const { return list()->listView()->viewport(); }
    QPoint centreOf(const QString& id) const {
        return list()->listView()->visualRect(model()->index(rowOf(id))).center();
    }
    QString idUnder(const QPoint& at) const {
        return list()->listView()->indexAt(at).data(FMConversationListModel::ConversationIdRole).toString();
    }
    // The list's changes come a frame of the clock after the last ones.
    void aFramePasses() { clock->advance(0.05); }
    // The pointer leaves the list and the wheel takes it back to its top.
    void awayAndBackToTheTop() {
        QTest::mouseMove(list()->searchView(), QPoint(5, 5));
        const QPoint at = viewport()->rect().center();
        QWheelEvent wheel(at, viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120 * 100), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport(), &wheel);
    }
};

} // namespace

// Dave, Carol and Bob wrote in that order (Dave on top, older conversations
// below); the person aims at Carol's row while Bob writes again, which puts
// his row on top at once. Whatever the timing, the row under the pointer
// stays Carol's and Carol's chat opens; the click itself moves no row.
TEST_F(SettledRowsTest, TheChatThatOpensIsTheRowThePersonAimedAt) {
    struct Case {
        const char* name;
        bool hover;          // the pointer comes to rest on Carol's row first
        double restBefore;   // seconds it rests before Bob writes
        bool whilePressed;   // Bob's message comes between the press and the release
        double restAfter;    // seconds between Bob's message and the press
    };
    const Case cases[] = {
        {"the list re-sorts between the press and the release", false, 0, true, 0},
        {"a message comes while the pointer rests on the row", true, 0.5, false, 0},
        {"the rows moved under a still pointer just before the press", true, 2.0, false, 0.3},
        {"the rows moved long before the press", true, 2.0, false, 2.0},
    };
    // A friend trio per case, all known at the sign-in, and older
    // conversations enough to scroll the list.
    const auto& alice = addAccount();
    QList<std::array<QString, 3>> trios;
    for (int i = 0; i < int(std::size(cases)); ++i) {
        std::array<QString, 3> trio;
        for (int k = 0; k < 3; ++k) {
            const auto& friendAccount = addAccount();
            befriend(alice, "Alice", friendAccount, QStringLiteral("%1%2").arg(QChar('B' + k)).arg(i));
            trio[k] = friendAccount.userId;
        }
        trios << trio;
    }
    QStringList older;
    for (int i = 0; i < 12; ++i) {
        const auto& friendAccount = addAccount();
        befriend(alice, "Alice", friendAccount, QStringLiteral("Older%1").arg(i));
        older << friendAccount.userId;
    }
    ASSERT_TRUE(online(alice));
    const qint64 base = qint64(clock->now() * 1000) + 101000;
    for (int i = 0; i < older.size(); ++i)
        sendAt(older[i], me(), "older", QStringLiteral("settle-o-%1").arg(i), base - 100000 + i);
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(older.cbegin(), older.cend(), [](const QString& id) { return storedContent(id) == "older"; });
    }, 10000));
    // The list takes them at the end of its frame, on the clock.
    ASSERT_TRUE(waitUntil([&] {
        aFramePasses();
        return std::all_of(older.cbegin(), older.cend(), [&](const QString& id) { return rowOf(id) >= 0; });
    }, 10000));
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const QString bob = trios[i][0], carol = trios[i][1], dave = trios[i][2];
        // The case's rows on top of the earlier cases'.
        const qint64 t0 = base + i * 10000;
        sendAt(bob, me(), "from bob", QStringLiteral("settle-b1-%1").arg(i), t0);
        sendAt(carol, me(), "from carol", QStringLiteral("settle-c1-%1").arg(i), t0 + 1000);
        sendAt(dave, me(), "from dave", QStringLiteral("settle-d1-%1").arg(i), t0 + 2000);
        const auto names = [&] {
            QStringList out;
            for (const QString& id : order().mid(0, 3))
                out << (id == bob ? QString("b") : id == carol ? QString("c") : id == dave ? QString("d") : id);
            return out;
        };
        ASSERT_TRUE(waitUntil([&] { return storedContent(dave) == "from dave" && storedContent(carol) == "from carol" &&
                                           storedContent(bob) == "from bob"; }, 10000));
        aFramePasses();
        ASSERT_TRUE(waitUntil([&] { return names() == QStringList({"d", "c", "b"}); }, 10000)) << names().join(",");
        ASSERT_TRUE(waitUntil([&] { return list()->listView()->isVisible(); }));
        awayAndBackToTheTop();
        const QPoint at = centreOf(carol);
        ASSERT_TRUE(viewport()->rect().contains(at));
        const auto bobWritesAgain = [&] {
            sendAt(bob, me(), "bob again", QStringLiteral("settle-b2-%1").arg(i), t0 + 3000);
            ASSERT_TRUE(waitUntil([&] { return storedContent(bob) == "bob again"; }, 10000));
            // His row goes on top as soon as the list takes the change.
            aFramePasses();
            ASSERT_TRUE(waitUntil([&] { return names() == QStringList({"b", "d", "c"}); }, 10000))
                << names().join(",");
        };

        if (c.hover) {
            QTest::mouseMove(viewport(), at);
            ASSERT_TRUE(quibtest::waitIdle());
        }
        clock->advance(c.restBefore);
        if (!c.whilePressed) {
            bobWritesAgain();
            clock->advance(c.restAfter);
        }
        EXPECT_EQ(idUnder(at), carol) << "the row under the pointer stays";
        QTest::mousePress(viewport(), Qt::LeftButton, {}, at);
        if (c.whilePressed) bobWritesAgain();
        EXPECT_EQ(idUnder(at), carol) << "the row under the pointer stays";
        QTest::mouseRelease(viewport(), Qt::LeftButton, {}, at);
        EXPECT_TRUE(waitUntil([&] { return main()->openConversationId() == carol; }, 10000))
            << "opened " << main()->openConversationId().toStdString();
        aFramePasses();
        EXPECT_EQ(names(), QStringList({"b", "d", "c"})) << "opening a chat moves no row";
        EXPECT_EQ(idUnder(at), carol);
        EXPECT_EQ(list()->listView()->selectedRow(), rowOf(carol));
    }
}

// Two conversations whose last messages carry the same time: opening either
// (which clears its unread count and reads its row again) leaves both where
// they were.
TEST_F(SettledRowsTest, OpeningAChatLeavesRowsThatSortAlikeInPlace) {
    const auto& alice = addAccount();
    const auto& bob = addAccount();
    const auto& carol = addAccount();
    befriend(alice, "Alice", bob, "Bob");
    befriend(alice, "Alice", carol, "Carol");
    ASSERT_TRUE(online(alice));
    const qint64 at = QDateTime::currentMSecsSinceEpoch() - 60000;
    sendAt(bob.userId, me(), "from bob", "tie-b1", at);
    sendAt(carol.userId, me(), "from carol", "tie-c1", at);
    ASSERT_TRUE(waitUntil([&] {
        aFramePasses();
        return rowOf(bob.userId) >= 0 && rowOf(carol.userId) >= 0;
    }, 10000)) << order().join(",").toStdString();
    ASSERT_TRUE(waitUntil([&] { return list()->listView()->isVisible(); }));
    const QStringList before = order();
    for (const QString& id : {before.at(0), before.at(1), before.at(0)}) {
        SCOPED_TRACE(id.toStdString());
        QTest::mouseClick(viewport(), Qt::LeftButton, {}, centreOf(id));
        ASSERT_TRUE(waitUntil([&] { return main()->openConversationId() == id; }, 10000));
        ASSERT_TRUE(waitUntil([&] { return storedUnread(id) == 0; }, 10000));
        aFramePasses();
        ASSERT_TRUE(waitUntil([&] {
            return model()->data(model()->index(rowOf(id)), FMConversationListModel::UnreadCountRole) == 0;
        }, 10000));
        EXPECT_EQ(order(), before);
    }
}
