// A group's row after a member's text and then another member's departure:
// back after a link drop, or signed in again, the recent-conversation list
// names the text once more (the service lists no group events, and the
// text falls in the second the client went offline), and the row keeps the
// departure's line and time, as the main window shows it.
#include "MainWindowFixture.h"

#include "foundation/JXTimerSource.h"
#include "http/FMRequestSigning.h"
#include "presentation/FMConversationRow.h"
#include "presentation/FMRowModel.h"
#include "support/ChatRecord.h"
#include "support/ManualClock.h"

#include <cmath>

using namespace mainwindowtest;

namespace {

enum class Back { LinkDrop, SignIn };

class RowAfterReturn : public MainWindowTest, public ::testing::WithParamInterface<Back> {
protected:
    // Everything up to the return happens within one second, a tenth in.
    std::shared_ptr<quibtest::ManualClock> clock = std::make_shared<quibtest::ManualClock>(
        double(QDateTime::currentSecsSinceEpoch()) + 0.1, quibtest::ManualClock::Loop::Process);
    std::unique_ptr<JXTimerSource::Installed> installed;

    void SetUp() override {
        MainWindowTest::SetUp();
        installed = std::make_unique<JXTimerSource::Installed>(clock);
        FMRequestSigning::setLocalTimeSource([c = clock] { return c->now(); });
        // The servers keep the desktop's time: one clock for all.
        api.setClock([c = clock] { return qint64(std::llround(c->now() * 1000)); });
    }
    void TearDown() override {
        for (const auto& c : std::as_const(watching)) QObject::disconnect(c);
        clock->cancelAll();
        MainWindowTest::TearDown();
        api.setClock({});
        FMRequestSigning::setLocalTimeSource({});
        installed.reset();
    }

    qint64 nowMs() const { return qint64(std::llround(clock->now() * 1000)); }

    // The row as the list shows it: its preview and the time it lists by.
    struct Shown {
        QString preview;
        double time = 0;
        bool operator==(const Shown&) const = default;
    };
    Shown shown(const QString& id) const {
        const int row = rowOf(id);
        if (row < 0) return {};
        const QModelIndex index = model()->index(row);
        return {index.data(FMRowModel::RowValueRole).value<FMConversationRowValue>().previewText,
                index.data(FMConversationListModel::TimeSendRole).toDouble()};
    }

    // Every preview the list showed for `id` since: what the model
    // announced, row by row.
    QStringList seen;
    QList<QMetaObject::Connection> watching;
    void watch(const QString& id) {
        seen.clear();
        for (const auto& c : std::as_const(watching)) QObject::disconnect(c);
        watching.clear();
        FMConversationListModel* m = model();
        const auto look = [this, id] {
            if (rowOf(id) >= 0) seen << shown(id).preview;
        };
        watching << QObject::connect(m, &QAbstractItemModel::modelReset, look);
        watching << QObject::connect(m, &QAbstractItemModel::rowsInserted, look);
        watching << QObject::connect(m, &QAbstractItemModel::rowsMoved, look);
        watching << QObject::connect(m, &QAbstractItemModel::dataChanged, look);
    }

    // Online, with the recent-conversation list of the sign-in merged, the
    // list watched for `id` from its first row on.
    bool online(const quibtest::TestLoginService::Account& a, const QString& id = QString()) {
        const qsizetype asked = api.requestsFor("tigase/getLastChatList").size();
        if (!signIn(a)) return false;
        if (!id.isEmpty()) {
            watch(id);
            if (rowOf(id) >= 0) seen << shown(id).preview;
        }
        return mergedAfter(asked);
    }
    // The IM session authenticated (its reconnection runs on the clock), a
    // recent-conversation list asked after the `asked` earlier ones, and
    // merged.
    bool mergedAfter(qsizetype asked) {
        const bool listed = waitUntil([&] {
            clock->advance(0.5);
            return app->session()->im()->isLogined() == 1 && api.requestsFor("tigase/getLastChatList").size() > asked;
        }, 20000);
        if (!listed || !quibtest::waitSettled()) return false;
        // The merge waits three seconds after the list came.
        clock->advance(3.5);
        return quibtest::waitSettled();
    }
};

TEST_P(RowAfterReturn, KeepsTheDepartureOverTheTextListedAgain) {
    const auto& alice = addAccount();
    const auto& bob = addAccount();
    const auto& carol = addAccount();
    befriend(alice, "Alice", bob, "Bob");
    const auto& room = rooms->addRoom("Team", bob.userId, {alice.userId, carol.userId});
    for (const QString& member : {alice.userId, bob.userId, carol.userId}) im.addRoomMember(room.jid, member);
    const QString jid = room.jid;
    ASSERT_TRUE(online(alice));

    // The whole second starts again: text, departure and leaving fall in it.
    clock->setNow(std::floor(clock->now()) + 1.1);
    const QString words = QStringLiteral("See you at noon");
    const qint64 textMs = nowMs();
    im.postGroupMessage(textMessage(bob.userId, jid, words, "row-text", textMs));
    ASSERT_TRUE(waitUntil([&] { return shown(jid).preview.contains(words); }, 10000));
    const Shown afterText = shown(jid);

    clock->setNow(clock->now() + 0.3);
    im.removeRoomMember(jid, carol.userId);
    // Carol leaves the group (a departure of her own needs no right).
    Message::ChatMessage departure = quibtest::chatRecord(carol.userId, jid, 904, QString(), nowMs(), 2);
    departure.set_objectid(jid.toStdString());
    departure.set_touserid(carol.userId.toStdString());
    departure.set_tousername("Carol");
    im.postRoomEvent(departure);
    ASSERT_TRUE(waitUntil([&] { return shown(jid).preview != afterText.preview; }, 10000)) << "the departure's line";
    ASSERT_TRUE(quibtest::waitSettled());
    const Shown afterDeparture = shown(jid);
    ASSERT_FALSE(afterDeparture.preview.contains(words)) << afterDeparture.preview.toStdString();
    ASSERT_GT(afterDeparture.time, afterText.time);

    clock->setNow(clock->now() + 0.3);
    const qsizetype asked = api.requestsFor("tigase/getLastChatList").size();
    if (GetParam() == Back::LinkDrop) {
        watch(jid);
        im.dropConnection(alice.userId);
        ASSERT_TRUE(waitUntil([&] { return app->session()->im()->isLogined() != 1; }, 10000));
        ASSERT_TRUE(mergedAfter(asked));
    } else {
        app->endSession();
        ASSERT_TRUE(waitUntil([&] { return !im.isOnline(alice.userId); }, 10000));
        clock->advance(2.0);
        ASSERT_TRUE(online(alice, jid));
    }
    // The road this row meets: the list asked since the second the text fell in.
    const auto request = api.lastRequest("tigase/getLastChatList");
    ASSERT_TRUE(request);
    ASSERT_LE(request->param("startTime").toLongLong() * 1000, textMs) << "the list names the text";

    EXPECT_EQ(shown(jid), afterDeparture) << "shown: " << shown(jid).preview.toStdString();
    // Not even for a while: the row never went back to the text.
    for (const QString& preview : std::as_const(seen))
        EXPECT_FALSE(preview.contains(words)) << seen.join(" | ").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Roads, RowAfterReturn, ::testing::Values(Back::LinkDrop, Back::SignIn),
                         [](const auto& info) { return std::string(info.param == Back::LinkDrop ? "LinkDrop" : "SignIn"); });

} // namespace
