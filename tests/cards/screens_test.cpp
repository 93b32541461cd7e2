// The cards as a user sees them, filled from the test servers: each is
// checked to lie inside its window and, with QUIB_SCREENSHOT_DIR set, saved
// as a picture (scripts/screenshots.sh runs this under a virtual display).
#include "CardsFixture.h"

#include "api/FMGroupInfoAPI.h"
#include "storage/FMFriendTagModel.h"
#include "storage/FMSQL.h"
#include "ui/cards/FMFriendInfoViewController.h"
#include "ui/cards/FMGroupCards.h"
#include "ui/cards/FMGroupNoticeListWindow.h"
#include "ui/cards/FMUserInfoPanel.h"
#include "ui/kit/FMTextField.h"

#include <QLabel>

using namespace cardstest;

namespace {

// Visible children that leave the window, or labels cut below their text.
QStringList layoutFaults(QWidget* window) {
    // Gathers every fault instead of stopping at the first, so one run describes the whole window.
    QStringList faults;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        // Hidden and zero-sized children are skipped, as they cannot be seen to stick out.
        // isVisibleTo judges the child within this window, whether or not the window itself is on
        // screen.
        if (!w->isVisibleTo(window) || w->size().isEmpty()) continue;
        // Children may be nested, so their own positions are relative to other parents; mapTo
        // brings them all into the window's coordinates.
        const QRect at(w->mapTo(window, QPoint(0, 0)), w->size());
        const auto* label = qobject_cast<QLabel*>(w);
        const QString name = QString::fromLatin1(w->metaObject()->className()) + (label ? " \"" + label->text() + "\"" : "");
        // The whole rectangle has to fit; a child that sticks out by one pixel is reported.
        if (!window->rect().contains(at)) faults << name + " outside the window";
        // Compares the height with one line of the label's font: a label 14 high with a 17 high
        // font is cut. Wrapping labels are left out, as one line says little about them, and the
        // width is not judged.
        if (label && !label->text().isEmpty() && !label->wordWrap() && w->height() < label->fontMetrics().height())
            faults << name + " cut";
    }
    return faults;
}

// Settles first, so that the layout is finished before it is measured. Comparing with an empty
// list makes a failure print the faults, and as the check is not fatal the picture is still taken.
void check(QWidget* window, const QString& name) {
    settle();
    SCOPED_TRACE(name.toStdString());
    EXPECT_EQ(layoutFaults(window), QStringList());
    shoot(window, name);
}

// Adds nothing to the shared fixture but a suite name, by which these tests can be picked out.
class CardScreens : public CardsTest {};

} // namespace

TEST_F(CardScreens, UserCardFriendPageAndNoticeList) {
    // Bob: a remark, a description and a tag.
    auto remark = std::make_shared<FMSetFriendRemarkNameAPI>();
    // The remark goes through the service, because the card asks the server each time it is shown;
    // the tag below is put straight into the local store.
    remark->toUserId = bob->userId;
    remark->remarkName = "Bobby";
    remark->friendDescribe = "Climbs on Sundays";
    ASSERT_TRUE(run(remark).isSuccess());
    FMFriendTagModel tag;
    tag.groupId = "t1";
    tag.groupName = "Climbing";
    tag.userIdList = bob->userId;
    FMSQL::sharedInstance()->addTag(tag);

    FMUserInfoPanel card(session.get());
    card.setUp();
    // Counted before setUserId, so the wait sees this card's own request and not an earlier one.
    const int asked = count("user/get");
    card.setUserId(bob->userId);
    ASSERT_TRUE(waitUntil([&] { return count("user/get") > asked; }));
    card.showCard();
    // The request arriving does not mean that the reply is shown; the remark in the field does.
    ASSERT_TRUE(waitUntil([&] { return card.mainView()->firstLabel->text() == "Bobby"; }));
    check(&card, "user-card");

    auto page = std::make_unique<FMFriendInfoViewController>(*stored(bob->userId));
    page->setSession(session.get());
    QWidget* pageView = page->view();
    pageView->resize(700, 600);
    pageView->show();
    check(pageView, "friend-page");
    // Hidden before the next screen is shown, so that the windows do not lie over each other.
    pageView->hide();

    auto* room = &rooms->addRoom("Climbing club", ann->userId, {bob->userId, carol->userId});
    room->notices.append(QJsonObject{{"id", "n1"}, {"text", "Saturday: meet at the north wall at nine. Bring your own rope."},
                                     {"userId", ann->userId}, {"nickname", ann->nickname}, {"time", 1760000000}});
    room->notices.append(QJsonObject{{"id", "n2"}, {"text", "Membership fees are due at the end of the month."},
                                     {"userId", bob->userId}, {"nickname", bob->nickname}, {"time", 1761000000}});
    FMUserModel row;
    row.userId = room->jid;
    row.roomId = room->id;
    row.setUserNickname(room->name);
    row.setUserType(FMUserTypeGroup);
    row.status = FMFriendStatusFriend;
    ASSERT_TRUE(row.FDB_write());
    auto info = std::make_shared<FMGetGroupInfoAPI>();
    info->roomId = room->id;
    // The row has to be written and the record fetched before stored(room->jid) is read below,
    // because both the notice window and the group page start from that row.
    ASSERT_TRUE(run(info).isSuccess());
    FMGroupNoticeListWindow notices(session.get());
    notices.setGroup(*stored(room->jid));
    notices.showWindow();
    ASSERT_TRUE(waitUntil([&] { return notices.model()->rowCount() == 2; }));
    check(&notices, "group-notices");

    FMGroupInfoViewController groupPage(*stored(room->jid));
    groupPage.setSession(session.get());
    groupPage.view()->resize(700, 600);
    groupPage.view()->show();
    // Ann as owner plus Bob and Carol; the picture is taken once the server's member list is in.
    ASSERT_TRUE(waitUntil([&] { return groupPage.group().memberList.size() == 3; }));
    check(groupPage.view(), "group-page");
    groupPage.view()->hide();

    // Carol is invited into Bob's group; Ann sees the invitation Bob sent her.
    auto* weekend = &rooms->addRoom("Weekend trip", bob->userId, {carol->userId});
    // Ann is not in this group. The waiting invitation is what lets her see its name and members.
    rooms->invite(weekend->id, ann->userId);
    FMGroupInviteConfirmAlert invitation(session.get());
    invitation.setInvitation(weekend->id, bob->userId, ann->userId);
    invitation.showWindow();
    ASSERT_TRUE(waitUntil([&] { return invitation.model()->hasGroup(); }));
    check(&invitation, "group-invitation");
}
