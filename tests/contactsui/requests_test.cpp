// The friend requests page on a signed-in session: rows per peer newest
// first, the answers each row offers, the input overlays naming the peer
// they opened for, and the acceptance decided by each reply alone.
#include "ContactsUiFixture.h"

#include "presentation/FMFriendRequests.h"

#include <QLineEdit>

using namespace contactsui;

namespace {

// A request row as a friend event leaves it.
void storeRequest(const QString& peer, const QString& nick, int type, bool mine, int status, double time,
                  const QString& content = QString()) {
    JXFriendObject r;
    r.userId = peer;
    r.setUserNickname(nick);
    r.content = content;
    r.type = type;
    r.setIsMySend(mine ? 1 : 0);
    r.status = status;
    r.setTimeSend(time);
    r.setTimeCreate(time);
    ASSERT_TRUE(r.writeRow());
}

} // namespace

TEST_F(ContactsUiTest, RequestsAnswerTheirOwnPeer) {
    const auto& bob = addAccount(true);
    open(bob);
    const QString ann = "73000001", cid = "73000002", dan = "73000003", eve = "73000004";
    const double now = QDateTime::currentSecsSinceEpoch();
    storeRequest(ann, "ann", 500, false, 0, now - 40, "hi, ann here");
    storeRequest(cid, "cid", 500, false, 0, now - 30, "cid");
    storeRequest(dan, "dan", 506, false, 1, now - 20);
    storeRequest(eve, "eve", 500, true, 1, now - 10);
    const QString fay = "73000005";
    storeRequest(fay, "fay", 504, false, 0, now - 50);
    friends->setRelation(ann, bob.userId, 1);
    friends->setRelation(cid, bob.userId, 1);

    auto* page = new JXNewFriendViewController;
    detailPane->pushRootViewController(page);
    spin();
    auto& model = *page->model();
    ASSERT_EQ(model.rowCount(), 5);
    QStringList order;
    for (const auto& r : model.rows()) order << r.userId;
    EXPECT_EQ(order, (QStringList{eve, dan, cid, ann, fay})) << "newest first";
    EXPECT_EQ(model.valueAt(3).content, "hi, ann here");
    EXPECT_EQ(model.valueAt(0).offer.first.titleKey, "") << "my own request offers nothing";
    EXPECT_EQ(JXFriendObject::requestOf(eve)->status, 1) << "and keeps its state";
    EXPECT_EQ(JXFriendObject::requestOf(ann)->status, -4) << "a received request is marked";
    EXPECT_EQ(model.valueAt(1).offer.first.titleKey, "JX_SayHi");

    // A reply to Ann: the overlay names Ann even when the rows move before
    // it is confirmed.
    page->pressButton(ann, 1);
    ASSERT_TRUE(page->input());
    EXPECT_EQ(page->input()->inputView()->text(), "") << "the prompt is no part of the reply";
    EXPECT_EQ(page->input()->inputView()->placeholderText(), FMKit::localized("JXNewFriendVC_Who"));
    storeRequest("73000009", "new", 500, false, 0, now); // a new row on top
    model.reload();
    page->input()->inputView()->setText("It's Bob");
    page->input()->enterBtnAction();
    waitSent();
    ASSERT_TRUE(waitUntil([&] { return im.offlineQueued(ann) == 1; }, 10000));
    EXPECT_EQ(im.offlineQueued("73000009"), 0);

    // Cancelling sends nothing; the greeting is sent (type 500) to Dan.
    page->pressButton(cid, 1);
    ASSERT_TRUE(page->input());
    page->input()->cancelBtnAction();
    page->pressButton(dan, 0);
    ASSERT_TRUE(page->input());
    EXPECT_EQ(page->inputPeer(), dan);
    page->input()->inputView()->setText("I am Bob");
    page->input()->enterBtnAction();
    waitSent();
    ASSERT_TRUE(waitUntil([&] { return im.offlineQueued(dan) == 1; }, 10000));
    EXPECT_EQ(im.offlineQueued(cid), 0);

    // Following Fay back: 503 to her.
    page->pressButton(fay, 0);
    waitSent();
    ASSERT_TRUE(waitUntil([&] { return im.offlineQueued(fay) == 1; }, 10000));

    // Ann's acceptance: friends, so 501 goes to Ann.
    QStringList failed;
    QObject::connect(page->reactor(), &FMFriendRequestsReactor::acceptFailed,
                     [&](const QString& id, const QString&) { failed << id; });
    page->pressButton(ann, 0);
    ASSERT_TRUE(waitUntil([&] { return !page->reactor()->isAccepting(); }, 10000));
    waitSent();
    ASSERT_TRUE(waitUntil([&] { return im.offlineQueued(ann) == 2; }, 10000));
    EXPECT_EQ(friendStatus(ann), 2);
    // Cid's acceptance answered "a request is waiting": nothing is sent,
    // whatever the acceptance before decided.
    server.queueReply("friends/attention/add", quibtest::CannedReply::ok(QJsonObject{{"type", 1}}));
    page->pressButton(cid, 0);
    ASSERT_TRUE(waitUntil([&] { return !page->reactor()->isAccepting(); }, 10000));
    spin();
    EXPECT_EQ(im.offlineQueued(cid), 0);
    EXPECT_EQ(failed, QStringList{cid});
    EXPECT_NE(friendStatus(cid), 2);
}
