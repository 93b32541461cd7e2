// A group's notice (905) handed to a signed-in application after the
// service removed the account from the group: the client refreshes the
// group, the service refuses ("not a member"), and the person is told
// nothing in any language (the group is marked left, as its removal line
// says); the record is acknowledged, so the server stops handing it over.
#include "chat/ChatFixture.h"

#include "api/TestRoomService.h"
#include "http/FMHTTPTransport.h"
#include "storage/FMUserModel.h"
#include "ui/kit/FMHUD.h"
#include "support/InterfaceLanguage.h"
#include "support/StoreFaults.h"
#include "support/StoredMessage.h"

using namespace chattest;

namespace {

// What the application shows over its windows: alerts and notices.
QStringList shownToThePerson() {
    QStringList out;
    for (QMessageBox* box : quibtest::alertsShown()) out << "alert: " + box->text();
    for (QWidget* top : QApplication::topLevelWidgets())
        for (FMHUD* hud : FMHUD::shownIn(top))
            if (!hud->text().isEmpty()) out << "notice: " + hud->text();
    return out;
}

} // namespace

class RemovedNotice : public ChatFixture {};

TEST_F(RemovedNotice, ANoticeHandedOverAfterTheRemovalShowsNoSheetAndIsAcknowledged) {
    quibtest::TestRoomService rooms(api);
    const QString owner = uniqueUserId(), member = uniqueUserId();
    // The service no longer lists this account; the store still does.
    auto& room = rooms.addRoom("Team", owner, {member});
    storeRoom(room.jid, room.id, "Team", {owner, member, me}, FMGroupStatusMember, owner);
    for (const QString& m : {owner, member}) im.addRoomMember(room.jid, m);
    qint64 sentAt = 1699999000000LL;
    for (const char* language : {"en", "zh"}) {
        SCOPED_TRACE(language);
        quibtest::InterfaceLanguage shown{QString::fromLatin1(language)};
        const auto status = [&] {
            const auto row = JXUserObject::sharedInstance()->getUserById(room.jid);
            return row ? row->groupStatus : -1;
        };
        auto back = JXUserObject::sharedInstance()->getUserById(room.jid);
        back->groupStatus = FMGroupStatusMember;
        ASSERT_TRUE(back->FDB_update());
        const qsizetype asked = api.requestsFor("room/get").size();
        auto notice = record(owner, room.jid, 905, "Walk at nine", sentAt += 1000, 2);
        notice.set_objectid(bytes(room.jid));
        notice.set_touserid(bytes(room.jid));
        deliver(notice);
        ASSERT_TRUE(waitUntil([&] { return api.requestsFor("room/get").size() > asked; }, 10000))
            << "the client refreshes the group";
        ASSERT_TRUE(waitUntil([] { return FMHTTPTransport::requestsInFlight() == 0; }, 10000));
        ASSERT_TRUE(quibtest::waitSettled());
        spin();
        EXPECT_TRUE(quibtest::storedMessage(room.jid, idOf(notice))) << "the notice is kept";
        EXPECT_EQ(status(), FMGroupStatusNotMember) << "the service's word: no longer a member";
        EXPECT_EQ(shownToThePerson(), QStringList()) << "nothing told";
        // The receipt batch goes out on the fifth tick of its one-second timer.
        EXPECT_TRUE(waitUntil([&] {
            clock->advance(1.0);
            for (const QStringList& batch : im.receiptBatches(me))
                if (batch.contains(idOf(notice))) return true;
            return false;
        }, 10000)) << "acknowledged, so the server stops handing it over";
    }
}
