// The fetches a record delivered over the socket starts (a profile, the
// friend or group list, a group's information, and what their answers ask
// for in turn): nobody asked for them, so nothing waits on screen while they
// run, and a refusal tells nobody.
#include "ControlFixture.h"

#include "contacts/FMGroupManager.h"

using namespace controltest;

namespace {

class UnaskedFetches : public ControlTest {};

} // namespace

TEST_F(UnaskedFetches, ARecordsFetchShowsNoWaitingAndItsRefusalTellsNobody) {
    const User olga = newUser("Olga"), bob = newUser("Bob");
    const Group g = storeGroup(olga, {});
    // A group not stored here yet whose pushes this account has turned off:
    // the group list asks for its members.
    auto& quiet = rooms->addRoom("Quiet", olga.id, {me.id});
    quiet.member(me.id)->offlineNoPushMsg = true;
    const QString quietJid = quiet.jid;
    // Another member's arrival asks once the room has been quiet a while.
    FMGroupManager::sharedManager()->setClock(clock);
    // The service refuses every fetch asked below, as a busy one would; the
    // group list and the group's information only where a case says so.
    const auto refusal = [](const quibtest::RecordedRequest&) {
        return quibtest::CannedReply::error(100500, "busy now");
    };
    for (const char* action : {"user/get", "friends/attention/list", "room/member/get/follow"})
        server.setHandler(action, refusal);
    bool listAnswered = false, groupAnswered = false;
    for (const auto& [action, answered] : {std::pair<QString, bool*>{"room/list/his", &listAnswered},
                                           std::pair<QString, bool*>{"room/get", &groupAnswered}}) {
        const auto answer = server.handler(action);
        server.setHandler(action, [answer, refusal, answered](const quibtest::RecordedRequest& r) {
            return *answered ? answer(r) : refusal(r);
        });
    }

    struct Case {
        const char* what;
        ControlRecord record;
        QStringList asks;
        bool listAnswered = false;
        bool groupAnswered = false;
    };
    const QList<Case> cases = {
        {"the account's profile changed (800)", record(olga, me.id, 800), {"user/get", "friends/attention/list"}},
        {"a friend's profile changed (801)", record(olga, me.id, 801), {"user/get"}},
        {"the group list changed (802)", record(olga, me.id, 802), {"room/list/his"}},
        {"the group list, and a group's members it asks for (802)", record(olga, me.id, 802),
         {"room/list/his", "room/get"}, true},
        {"a notice (905)", event(olga, g.jid, 905, me.id, me.nick, "Meeting at noon"), {"room/get"}},
        {"the group's information (934)", event(olga, g.jid, 934, me.id, me.nick), {"room/get"}},
        {"a refresh asked (946)", event(olga, g.jid, 946, me.id, me.nick), {"room/get"}},
        {"another member's arrival (907)", event(olga, g.jid, 907, bob.id, bob.nick), {"room/get"}},
        // The quiet group, stored by the list's case above, its members not.
        {"a refresh asked, and the followed members it asks for (946)", event(olga, quietJid, 946, me.id, me.nick),
         {"room/get", "room/member/get/follow"}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QList<qsizetype> before;
        for (const QString& action : c.asks) before << requests(action).size();
        ui.events.clear();
        listAnswered = c.listAnswered;
        groupAnswered = c.groupAnswered;
        ControlRecord r = c.record;
        r.messageId = QUuid::createUuid().toString(QUuid::Id128);
        deliver(r);
        clock->advance(FMGroupManager::kJoinRefreshDelay + 0.5);
        for (int i = 0; i < c.asks.size(); ++i)
            EXPECT_TRUE(httptest::waitUntil([&] { return requests(c.asks[i]).size() > before[i]; }, 5000))
                << c.asks[i].toStdString() << " asked";
        ASSERT_TRUE(quibtest::waitSettled());
        EXPECT_EQ(ui.events.join(", ").toStdString(), "") << "nothing waits on screen, nothing is told";
    }
}
