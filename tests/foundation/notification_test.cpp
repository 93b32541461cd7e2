/*
 * Checks the three ways news travels: the hub of named subjects, a single subject, and the centre
 * that routes posts by name. In each, a send calls the current handlers directly, so the tests
 * assert right after it without turning an event loop. Subscriptions end through a token or
 * through the deletion of a context object, and the tests check that handlers then fall silent.
 */
#include "foundation/FMNotificationNames.h"
#include "foundation/FMNotification.h"
#include "foundation/FMNotificationCenter.h"

#include <QObject>
#include <set>
#include <thread>
#include <gtest/gtest.h>

TEST(FMNotification, FifteenDistinctSubjectsEvenWhenFirstTouchedOffTheMainThread) {
    // Drops an instance that may already exist, so that the thread below really performs the first
    // creation.
    FMNotification::sharedInstance()->destroyInstance();
    std::shared_ptr<FMNotification> hub;
    std::thread([&] { hub = FMNotification::sharedInstance(); }).join();
    ASSERT_TRUE(hub);
    // Collecting pointers in a set exposes two names that lead to one subject: the size would fall
    // below 15.
    std::set<FMSubject*> subjects;
    for (const QString& name : FMNotification::subjectNames()) {
        FMSubject* s = hub->subjectNamed(name);
        ASSERT_NE(s, nullptr) << name.toStdString();
        subjects.insert(s);
    }
    EXPECT_EQ(subjects.size(), 15u);
    EXPECT_EQ(hub->subjectNamed("friendListDidChangeSubject"), &hub->friendListDidChangeSubject());
    EXPECT_EQ(hub->subjectNamed("collectInfoChangeNotify"), &hub->collectInfoChangeNotify());
    EXPECT_EQ(hub->subjectNamed("nope"), nullptr);

    // Usable at once, without the main loop having run.
    int got = 0;
    // The token has to be kept in a variable, because a subscription ends when its token is
    // destroyed.
    auto sub = hub->messageChangeNotify().subscribe([&](const QVariant&) { ++got; });
    hub->messageChangeNotify().sendNext(QString("m1"));
    EXPECT_EQ(got, 1);
}

TEST(FMNotification, SetterNames) {
    EXPECT_EQ(FMNotification::creatSetterWithPropertyName("messageChangeNotify"), "setMessageChangeNotify:");
    EXPECT_EQ(FMNotification::creatSetterWithPropertyName("friendListDidChangeSubject"),
              "setFriendListDidChangeSubject:");
    EXPECT_EQ(FMNotification::creatSetterWithPropertyName(""), "");
}

TEST(FMSubject, HotSynchronousOnSenderThreadNoReplay) {
    FMSubject subject;
    subject.sendNext(QString("before")); // nobody listens: lost

    std::vector<QVariant> first, second;
    std::thread::id handlerThread;
    auto s1 = subject.subscribe([&](const QVariant& v) {
        // Records the thread of the first value alone; the later null is sent from the main thread
        // and would overwrite it.
        if (first.empty()) handlerThread = std::this_thread::get_id();
        first.push_back(v);
    });
    // The join makes the send finish before the main thread touches first, so the vector needs no
    // lock.
    std::thread([&] { subject.sendNext(QString("a")); }).join();
    auto s2 = subject.subscribe([&](const QVariant& v) { second.push_back(v); });
    subject.sendNext(QVariant()); // null is a legal value

    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].toString(), "a");
    EXPECT_FALSE(first[1].isValid());
    EXPECT_NE(handlerThread, std::this_thread::get_id()); // ran on the sending thread
    ASSERT_EQ(second.size(), 1u); // no replay of "a"
}

TEST(FMSubject, EndedSubscribersAreNeitherCalledNorKept) {
    FMSubject subject;
    int calls = 0;
    // A probe for lifetime: the handler holds a copy of this pointer, and watch tells when that
    // copy is gone without keeping it alive.
    auto captured = std::make_shared<int>(0);
    std::weak_ptr<int> watch = captured;
    {
        auto* screen = new QObject;
        subject.subscribe(screen, [&calls, captured](const QVariant&) { ++calls; });
        // Gives up the test's own reference, leaving the handler's copy as the owner. Without
        // this, watch could not expire.
        captured.reset();
        subject.sendNext(1);
        EXPECT_EQ(calls, 1);
        delete screen;
    }
    EXPECT_EQ(subject.subscriberCount(), 0u);
    EXPECT_TRUE(watch.expired()); // the handler and what it held are gone
    subject.sendNext(2);
    EXPECT_EQ(calls, 1);

    {
        // The token dies with the block, so 3 is counted and 4 is not: calls goes from 1 to 2.
        auto token = subject.subscribe([&](const QVariant&) { ++calls; });
        subject.sendNext(3);
    }
    subject.sendNext(4);
    EXPECT_EQ(calls, 2);

    // A handler that ends another subscription during a send stops it at once.
    FMSubscription later;
    // Depends on handlers running in the order they subscribed: this one disposes later before its
    // turn comes, so calls stays at 2. It captures later by reference because the real token is
    // assigned on the next line.
    auto first = subject.subscribe([&](const QVariant&) { later.dispose(); });
    later = subject.subscribe([&](const QVariant&) { ++calls; });
    subject.sendNext(5);
    EXPECT_EQ(calls, 2);
}

// The centre is shared by the process, so the context is deleted before the end; the handler
// refers to the local vector got, which must not outlive this test's registration.
TEST(FMNotificationCenter, NamedNotificationsReachObserversOfThatName) {
    auto& center = FMNotificationCenter::defaultCenter();
    std::vector<FMNotificationInfo> got;
    auto* context = new QObject;
    center.addObserver(FMNotificationNames::xmppLoginNotifaction, context, [&](const FMNotificationInfo& n) { got.push_back(n); });
    center.postNotificationName(FMNotificationNames::xmppNewMsgNotifaction, QString("other"));
    center.postNotificationName(FMNotificationNames::xmppLoginNotifaction, QString("obj"), {{"k", 1}});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].name, FMNotificationNames::xmppLoginNotifaction);
    EXPECT_EQ(got[0].object.toString(), "obj");
    EXPECT_EQ(got[0].userInfo.value("k").toInt(), 1);
    delete context;
    center.postNotificationName(FMNotificationNames::xmppLoginNotifaction);
    EXPECT_EQ(got.size(), 1u);
    // The registration itself has gone, beyond the handler no longer being called.
    EXPECT_EQ(center.observerCount(FMNotificationNames::xmppLoginNotifaction), 0u);
}
