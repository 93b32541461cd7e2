// A friend request met by a store whose commit fails: it is not kept, so the
// contacts tab shows no new-friends badge for it; a request the store keeps
// shows one.
#include "ChatControlsFixture.h"

#include "foundation/FMNotificationCenter.h"
#include "foundation/FMNotificationNames.h"
#include "support/ChatRecord.h"
#include "support/ManualClock.h"
#include "support/StoreFaults.h"

using namespace chatcontrols;

namespace {

class StoreFaultBadge : public ChatControls {
protected:
    quibtest::FileSizeLimit sizeLimit;

    void SetUp() override {
        clock = std::make_shared<quibtest::ManualClock>(double(QDateTime::currentSecsSinceEpoch()),
                                                        quibtest::ManualClock::Loop::Process);
        ChatControls::SetUp();
    }
    void TearDown() override {
        sizeLimit.off();
        ChatControls::TearDown();
    }
    qint64 contactsBadge() const { return main()->tabButton(JXMainViewController::ContactsTab)->badgeCount(); }
    // A stranger's request to be friends, through the IM server.
    void requestFrom(const QString& stranger) {
        const qint64 now = qint64(clock->now() * 1000);
        im.relayAs(stranger, quibtest::chatRecord(stranger, me, 500, QStringLiteral("hello"), now, 1));
    }
    // A typing notice heard: every record relayed before it was processed.
    bool processedAll() {
        bool heard = false;
        const QString typist = quibtest::uniqueUserId(520000000LL);
        FMSubscription typing = FMNotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(FMNotificationNames::kXMPPMessageEnteringNotification),
            [&](const FMNotificationInfo& info) {
                const auto m = info.object.value<std::shared_ptr<JXMessageObject>>();
                if (m && m->fromUserId() == typist) heard = true;
            });
        im.relayAs(typist, quibtest::chatRecord(typist, me, 201, QString(), qint64(clock->now() * 1000), 1));
        return waitUntil([&] {
            aFramePasses();
            return heard;
        }, quibtest::kHangMs);
    }
};

TEST_F(StoreFaultBadge, ARequestTheStoreDidNotKeepShowsNoBadge) {
    ASSERT_EQ(contactsBadge(), 0);
    ASSERT_NO_FATAL_FAILURE(sizeLimit.on());
    requestFrom(quibtest::uniqueUserId(520000000LL));
    ASSERT_TRUE(processedAll());
    ASSERT_TRUE(waitUntil([] { return !quibtest::alertsShown().isEmpty(); }, quibtest::kHangMs)) << "told";
    sizeLimit.off();
    answerAlert();
    EXPECT_EQ(contactsBadge(), 0) << "no badge for a request that was not kept";

    // Kept: the badge counts it.
    requestFrom(quibtest::uniqueUserId(520000000LL));
    EXPECT_TRUE(waitUntil([&] {
        aFramePasses();
        return contactsBadge() == 1;
    }, quibtest::kHangMs)) << contactsBadge();
}

} // namespace
