// The shared-instance read: one instance whoever races to make it, and no
// lock taken once it exists.
#include "foundation/FMSingleton.h"

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Its constructor counts itself in made and then lingers until asking has reached racers, which
// widens the moment in which a second thread could construct another. With racers at 0 the wait
// ends at once, so the other tests are not slowed.
class RacedService : public FMSingleton {
    Q_GADGET
    FM_SINGLETON(RacedService)
    RacedService() {
        ++made;
        // The window stays open until every racer has asked (or a while has passed).
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (asking < racers && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    }

public:
    static inline std::atomic<int> made{0};
    static inline std::atomic<int> asking{0};
    static inline std::atomic<int> racers{0};
};

} // namespace

TEST(SingletonRace, ThreadsRacingFirstUseGetOneInstanceEveryRound) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 25;
    for (int round = 0; round < kRounds; ++round) {
        // peek() looks for an instance without making one; an instance left over would take the
        // race out of the round.
        if (auto old = FMSingletonSlot<RacedService>::peek()) old->destroyInstance();
        const int before = RacedService::made;
        RacedService::asking = 0;
        RacedService::racers = kThreads;
        std::atomic<int> ready{0};
        std::vector<void*> seen(kThreads);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([&, i] {
                // The threads gather here so that none has finished its reads before the last one
                // starts.
                ++ready;
                while (ready < kThreads) std::this_thread::yield();
                // Many reads each: the later ones take the lock-free path.
                ++RacedService::asking;
                // asking goes up just before this call, so the constructing thread stays in the
                // constructor until the eight have announced themselves or five seconds have
                // passed.
                void* first = RacedService::sharedInstance().get();
                for (int k = 0; k < 200; ++k)
                    if (RacedService::sharedInstance().get() != first) first = nullptr;
                // Each thread writes its own element, so no lock is needed. One differing read
                // among the 200 leaves nullptr here, which the checks after the join reject.
                seen[i] = first;
            });
        for (auto& t : threads) t.join();
        RacedService::racers = 0;
        ASSERT_EQ(RacedService::made, before + 1) << "round " << round;
        ASSERT_EQ(std::set<void*>(seen.begin(), seen.end()).size(), 1u) << "round " << round;
        ASSERT_NE(seen[0], nullptr);
        EXPECT_TRUE(FMSingletonManager::sharedInstance().isExistSingleton(static_cast<RacedService*>(seen[0])));
    }
}

TEST(SingletonRace, ReadingAnExistingInstanceDoesNotWaitForTheCreationLock) {
    auto made = RacedService::sharedInstance();
    std::lock_guard<std::mutex> held(FMSingletonSlot<RacedService>::mutex());
    // The instance exists and this thread holds the creation mutex, so the read on the other
    // thread can finish only if it takes no lock.
    auto read = std::async(std::launch::async, [] { return RacedService::sharedInstance().get(); });
    ASSERT_EQ(read.wait_for(std::chrono::seconds(5)), std::future_status::ready)
        << "the read waited for the lock";
    EXPECT_EQ(read.get(), made.get());
}

TEST(SingletonRace, DestroyWhileOthersReadKeepsHoldersValid) {
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i)
        readers.emplace_back([&] {
            while (!stop) {
                auto held = RacedService::sharedInstance();
                // The instance stays whole for as long as it is held.
                if (held && held->modelMetaObject() == &RacedService::staticMetaObject) ++reads;
            }
        });
    // The destroys start once the readers read, and the readers read on after them.
    while (reads == 0) std::this_thread::yield();
    for (int i = 0; i < 50; ++i) {
        // The local pointer still holds the instance after destroyInstance() has taken it out of
        // use, so its meta object must still answer.
        auto current = RacedService::sharedInstance();
        current->destroyInstance();
        EXPECT_EQ(current->modelMetaObject(), &RacedService::staticMetaObject);
    }
    // Spins until the count moves past the value taken after the last destroy, so at least one
    // good read was counted later than that.
    for (const int after = reads; reads == after;) std::this_thread::yield();
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_GT(reads, 0);
}

#include "singleton_race_test.moc"
