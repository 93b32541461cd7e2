// The friend tags: the five tag requests, what each reply does to the stored
// tags and which subject it fires; the list fetched once per session.
#include "FriendsFixture.h"

#include "storage/FMFriendTagModel.h"
#include "storage/FMSQL.h"

using namespace friends_test;

class FriendTags : public FriendsTest {
protected:
    // This copy keeps its manager alive and does not follow a later destroyInstance; after that
    // call the new manager has to be fetched through sharedInstance.
    std::shared_ptr<FMFriendTagManager> tags = FMFriendTagManager::sharedInstance();

    QList<std::shared_ptr<FMFriendTagModel>> stored() { return tags->getFriendTagListFromSQL(); }
    // Waits until the server has had `n` tag-list fetches.
    void waitForLists(int n) {
        // The count covers all fetches since the test began, so n grows with each step. A failed
        // ASSERT leaves only this helper, not the calling test.
        ASSERT_TRUE(waitUntil([&] { return server.requestsFor("friendGroup/list").size() >= n; }));
        ASSERT_TRUE(quibtest::waitSettled());
    }
    // The server has a fetch before the client has its reply: waits for the stored first tag's field.
    bool waitForFirst(QString FMFriendTagModel::*field, const QString& value) {
        // The member pointer lets one helper wait for either groupName or userIdList. An empty
        // list counts as not there yet, so first() is not called on it.
        return waitUntil([&] {
            const auto list = stored();
            return !list.isEmpty() && (*list.first()).*field == value;
        });
    }
};

// Each accepted change is followed by a new fetch of the list, which is why the expected number of
// fetches rises from 1 to 5 along the test.
TEST_F(FriendTags, EachRequestSendsItsFieldsAndFiresItsSubject) {
    // The logs subscribe before the first request, and comparing whole value lists also catches a
    // subject that fires twice.
    SubjectLog added(tags->addFriendTagSubject()), renamed(tags->updateFriendTagNameSubject()),
        deleted(tags->deleteFriendTagSubject()), toUser(tags->updateTagsListToUserSubject()),
        toTag(tags->updateUserListToTagSubject());
    service->setRelation(me, "20000001", 2);

    tags->friendTagAdd("Family");
    waitForLists(1);
    ASSERT_TRUE(waitForFirst(&FMFriendTagModel::groupName, "Family"));
    ASSERT_EQ(stored().size(), 1);
    // The later requests address the tag by the id found in the stored list, so the first fetch
    // must be stored before this line.
    const QString id = stored().first()->groupId;
    EXPECT_EQ(stored().first()->groupName, "Family");
    EXPECT_EQ(added.values, QList<QVariant>{L("添加成功！")});
    EXPECT_EQ(server.lastRequest("friendGroup/add")->param("groupName"), "Family");

    tags->friendTagUpdate(id, "Kin");
    waitForLists(2);
    EXPECT_TRUE(waitForFirst(&FMFriendTagModel::groupName, "Kin"));
    EXPECT_EQ(renamed.values, QList<QVariant>{L("更改成功！")});

    tags->friendTagUpdateTagUserList(id, "20000001,20000002");
    waitForLists(3);
    EXPECT_TRUE(waitForFirst(&FMFriendTagModel::userIdList, "20000001,20000002"));
    EXPECT_EQ(toTag.count(), 0) << "a changed member list comes with the refreshed list";

    // The second argument is the user's full set of tags, so an empty one takes 20000002 out of
    // the tag and "20000001,20000002" becomes "20000001".
    tags->friendTagUpdateFriendToUserId("20000002", "");
    waitForLists(4);
    EXPECT_TRUE(waitForFirst(&FMFriendTagModel::userIdList, "20000001"));
    EXPECT_EQ(toUser.values, QList<QVariant>{L("更改成功！")});
    const auto sent = server.lastRequest("friendGroup/updateFriend");
    EXPECT_EQ(sent->param("toUserId"), "20000002");
    // The key must be sent even though its value is empty, since the empty value is what asks for
    // the removal.
    EXPECT_TRUE(sent->hasParam("groupIdStr"));

    tags->friendTagDelete(id);
    waitForLists(5);
    EXPECT_TRUE(waitUntil([&] { return stored().isEmpty(); }));
    EXPECT_EQ(deleted.values, QList<QVariant>{L("删除成功！")});
    EXPECT_EQ(server.lastRequest("friendGroup/delete")->param("groupId"), id);
    // This goes over every tag request of the test, so the list fetches must carry the session's
    // token as well as the changes.
    for (const auto& r : server.requests()) {
        if (r.action.startsWith("friendGroup/")) {
            EXPECT_EQ(r.param("access_token"), "tok-" + me) << r.action;
        }
    }
}

TEST_F(FriendTags, ARefusedRequestShowsTheServersMessageOnceAndFiresNothing) {
    SubjectLog added(tags->addFriendTagSubject());
    // A name of three blanks is sent as it is, and the refusal comes back as the server's message.
    tags->friendTagAdd("   ");
    ASSERT_TRUE(waitUntil([&] { return ui.shown().size() == 1; }));
    // Waiting on after the first message gives a second message, a late subject or a list fetch
    // time to appear; without it the checks below could pass too early.
    ASSERT_TRUE(quibtest::waitSettled());
    EXPECT_EQ(ui.shown(), QStringList{"hudError:标签名不能为空"});
    EXPECT_EQ(added.count(), 0);
    EXPECT_TRUE(stored().isEmpty());
    EXPECT_TRUE(server.requestsFor("friendGroup/list").isEmpty());
}

TEST_F(FriendTags, TheListIsFetchedOncePerSession) {
    tags->getFriendTagListOnlyOnceInLauchAPP();
    // The second call does not wait for the first reply, so a fetch still under way has to count
    // as made.
    tags->getFriendTagListOnlyOnceInLauchAPP();
    waitForLists(1);
    ASSERT_TRUE(quibtest::waitSettled());
    // waitForLists accepts more fetches than asked for, so the exact number needs its own check.
    EXPECT_EQ(server.requestsFor("friendGroup/list").size(), 1);
    EXPECT_TRUE(tags->isRequestTagList());
    // A new session's manager asks again.
    tags->destroyInstance();
    // The fetch by the new manager is the second in the server's count, hence the 2 below.
    FMFriendTagManager::sharedInstance()->getFriendTagListOnlyOnceInLauchAPP();
    waitForLists(2);
}
