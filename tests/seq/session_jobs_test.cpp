// An account session's work in slices ends with it: the conversation list's
// fill, a burst of incoming records, the friend list's merge under way and
// the recent list's merge still waiting for its delay run no further slice
// once the session has ended, though their owners (a screen's model, the IM
// session a window holds) live on.
#include "storage/StorageTestSupport.h"

#include "api/FMFriendAPIs.h"
#include "foundation/FMAccountScope.h"
#include "foundation/FMSingleton.h"
#include "foundation/JXSliceScheduler.h"
#include "http/JXSessionSecrets.h"
#include "im/JXXMPP.h"
#include "im/Message.pb.h"
#include "presentation/FMConversationListModel.h"
#include "session/FMAccountSession.h"
#include "storage/FMMessageExpiry.h"
#include "storage/JXMessageObject.h"
#include "storage/FMUserModel.h"
#include "storage/JXLastChatListMerge.h"
#include "support/ManualClock.h"

#include <QCoreApplication>

namespace {

QByteArray chatRecord(const QString& id, const QString& from, const QString& to) {
    Message::ChatMessage m;
    m.mutable_messagehead()->set_messageid(id.toStdString());
    m.mutable_messagehead()->set_from((from + QStringLiteral("/pc")).toStdString());
    m.mutable_messagehead()->set_to(to.toStdString());
    m.mutable_messagehead()->set_chattype(1);
    m.set_fromuserid(from.toStdString());
    m.set_touserid(to.toStdString());
    m.set_type(1);
    m.set_content("hello");
    m.set_timesend(1700000000000LL);
    m.set_seqno(1);
    const std::string s = m.SerializeAsString();
    return QByteArray(s.data(), qsizetype(s.size()));
}

void turns(int count) {
    for (int i = 0; i < count; ++i) QCoreApplication::processEvents();
}

} // namespace

TEST(SessionJobs, AnEndedSessionRunsNoneOfItsJobsAfterwards) {
    JXSessionSecrets::setUseKeychain(false);
    FMSingletonManager::sharedInstance().destroyAllSingleton();
    JXXMPP::setSharedInstance(nullptr);
    FMMessageExpiry::shared().stop();
    // Outside the test program's own session: only the account session
    // makes the services reachable, and a reach after its end is counted.
    FMAccountScope::Outside outside;
    auto clock = std::make_shared<quibtest::ManualClock>();
    JXTimerSource::Installed installed(clock);
    auto& scheduler = JXSliceScheduler::shared();
    const QString me = QStringLiteral("10000780");

    auto session = std::make_unique<FMAccountSession>(me);
    session->start();
    constexpr int kConversations = 1000;
    FDBDatabase::shared()->FDB_inTransaction([&] {
        for (int i = 0; i < kConversations; ++i) {
            FMUserModel row;
            row.userId = QString::number(20000000 + i);
            row.setUserNickname(QStringLiteral("P%1").arg(i));
            row.status = 2;
            row.content = QStringLiteral("hi");
            row.setTimeSend(1600000000.0 + i);
            EXPECT_TRUE(row.FDB_insert());
        }
        return true;
    });

    // The list's fill: each read of rows fills the turn's budget.
    const auto readRows = FMConversationListModel::storeRowReader();
    auto model = std::make_unique<FMConversationListModel>(
        FMConversationListModel::storeReader(),
        [&](const QStringList& ids) {
            clock->setNow(clock->now() + 0.020);
            return readRows(ids);
        },
        FMConversationListModel::storeIdReader());
    // The IM session, as a window would hold it past the end; each record
    // takes a third of a budget.
    const std::shared_ptr<JXXMPP> im = session->im();
    ASSERT_TRUE(im);
    QStringList processed;
    im->setMessageHandler([&](const JXXMPP::Msg& m) {
        processed << m->messageId;
        clock->setNow(clock->now() + 0.006);
    });
    constexpr int kRecords = 30;
    for (int i = 0; i < kRecords; ++i)
        im->chatResult(chatRecord(QStringLiteral("burst-%1").arg(i), QStringLiteral("20000001"), me), 10, false);
    // The friend list's merge, two items a slice, and the recent list's,
    // due in 3 s.
    QVariantList friends;
    for (int i = 0; i < 40; ++i)
        friends << QVariantMap{{"toUserId", 30000000 + i}, {"toNickname", QStringLiteral("F%1").arg(i)}, {"status", 2}};
    bool friendsMerged = false;
    FMGetFriendListAPI::applyFriendListInSlices(friends, 2, [&] { friendsMerged = true; });
    bool recentMerged = false;
    JXLastChatListMerge::start({QVariantMap{{"jid", "20000002"}, {"type", 1}, {"timeSend", 1700000500000LL},
                                            {"messageId", "last-1"}, {"from", "20000002"}, {"to", me},
                                            {"content", "later"}, {"seqNo", 1}}},
                               3.0, [&] { recentMerged = true; });

    turns(6);
    const auto friendRows = [] {
        const auto rows = FDBDatabase::shared()->FDB_executeQuery(
            QStringLiteral("SELECT count(*) AS n FROM friend WHERE userId LIKE '3000%'"));
        return rows && !rows->isEmpty() ? rows->first().value("n").toInt() : -1;
    };
    const int rows = model->rowCount();
    const qsizetype done = processed.size();
    const int merged = friendRows();
    ASSERT_GT(rows, 0);
    ASSERT_LT(rows, kConversations) << "the fill is under way";
    ASSERT_GT(done, 0);
    ASSERT_LT(done, kRecords) << "the burst is under way";
    ASSERT_GT(merged, 0);
    ASSERT_LT(merged, friends.size()) << "the friend list's merge is under way";
    ASSERT_FALSE(friendsMerged);
    const int reaches = FMAccountScope::outsideReaches();

    session->end();
    EXPECT_EQ(scheduler.pending(), 0) << "the session's jobs ended with it";
    turns(20);
    clock->advance(5.0);
    turns(20);
    EXPECT_EQ(model->rowCount(), rows);
    EXPECT_EQ(processed.size(), done);
    EXPECT_FALSE(friendsMerged);
    EXPECT_FALSE(recentMerged);
    EXPECT_EQ(FMAccountScope::outsideReaches(), reaches) << "nothing reached the account's services";
    // Their owners go last, after the session: nothing of theirs is left to run.
    model.reset();
    session.reset();
    turns(5);
    EXPECT_EQ(scheduler.pending(), 0);
    EXPECT_EQ(FMAccountScope::outsideReaches(), reaches);
}
