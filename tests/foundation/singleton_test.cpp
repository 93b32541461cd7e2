/*
 * Exercises per-class singletons and the registry that tracks them: creation on first use, a
 * parent and child class side by side, destruction of one or all, and a race for the first use.
 * The instances outlive a single test, so the tests compare counts with a value taken beforehand
 * or destroy the old instance first. Constructors count their runs, which reveals an extra object
 * even if it was thrown away.
 */
#include "foundation/FMSingleton.h"

#include <atomic>
#include <set>
#include <thread>
#include <vector>
#include <gtest/gtest.h>

namespace {

std::atomic<int> g_parentInits{0};

class ParentService : public FMSingleton {
    Q_GADGET
    FM_SINGLETON(ParentService)
protected:
    // Protected so that ChildService can build on it. Creating a ChildService runs this too and
    // raises the count.
    ParentService() { ++g_parentInits; }
};

class ChildService : public ParentService {
    Q_GADGET
    FM_SINGLETON(ChildService)
    ChildService() = default;
};

// Its constructor can be held open to widen the window for a race. With callers at 0 it returns at
// once; with 8 it yields until asking reaches 8, and the five-second limit keeps a missing caller
// from hanging the test.
class SlowService : public FMSingleton {
    Q_GADGET
    FM_SINGLETON(SlowService)
    SlowService() {
        ++inits;
        // Made while the other callers arrive: until every one has asked (or a while has passed).
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (asking < callers && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    }
public:
    static inline std::atomic<int> inits{0};
    static inline std::atomic<int> asking{0};
    static inline std::atomic<int> callers{0};
};

} // namespace

TEST(FMSingleton, OneInstancePerClassAndCopyIsTheInstance) {
    auto a = ParentService::sharedInstance();
    auto b = ParentService::sharedInstance();
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(a->copy().get(), a.get());

    auto child = ChildService::sharedInstance();
    EXPECT_NE(static_cast<void*>(child.get()), static_cast<void*>(a.get()));
    // The child must report its own meta object, not the one inherited from ParentService.
    EXPECT_EQ(child->modelMetaObject(), &ChildService::staticMetaObject);
    EXPECT_EQ(child->copy().get(), child.get());
    EXPECT_TRUE(FMSingletonManager::sharedInstance().isExistSingleton(a.get()));
    EXPECT_TRUE(FMSingletonManager::sharedInstance().isExistSingleton(child.get()));
}

TEST(FMSingleton, DestroyGivesAFreshInstanceLater) {
    auto old = ParentService::sharedInstance();
    const int initsBefore = g_parentInits;
    old->destroyInstance();
    EXPECT_FALSE(FMSingletonManager::sharedInstance().isExistSingleton(old.get()));

    auto fresh = ParentService::sharedInstance();
    // old still holds the destroyed instance, so its memory cannot be reused and a new object is
    // bound to have another address.
    EXPECT_NE(fresh.get(), old.get());
    EXPECT_EQ(g_parentInits, initsBefore + 1);
    EXPECT_TRUE(FMSingletonManager::sharedInstance().isExistSingleton(fresh.get()));

    // Removing something the registry does not hold changes nothing.
    const size_t n = FMSingletonManager::sharedInstance().count();
    // old was already taken out by destroyInstance, so this is a removal of an unknown entry.
    FMSingletonManager::sharedInstance().removeSingleton(old.get());
    EXPECT_EQ(FMSingletonManager::sharedInstance().count(), n);
}

TEST(FMSingleton, DestroyAllEmptiesRegistryAndSlots) {
    // Keeping these pointers alive makes the address comparisons after the wipe meaningful.
    auto p = ParentService::sharedInstance();
    auto c = ChildService::sharedInstance();
    auto s = SlowService::sharedInstance();
    FMSingletonManager::sharedInstance().destroyAllSingleton();
    EXPECT_EQ(FMSingletonManager::sharedInstance().count(), 0u);
    // An emptied registry is not enough: a class slot still holding its old pointer would return
    // the same object here.
    EXPECT_NE(ParentService::sharedInstance().get(), p.get());
    EXPECT_NE(ChildService::sharedInstance().get(), c.get());
    EXPECT_NE(SlowService::sharedInstance().get(), s.get());
}

TEST(FMSingleton, ConcurrentFirstUseCreatesOneInstance) {
    // Creates an instance if there is none and then drops it, so the threads face a first use.
    // callers is still 0, so this construction does not wait.
    SlowService::sharedInstance()->destroyInstance();
    const int before = SlowService::inits;
    SlowService::asking = 0;
    SlowService::callers = 8;
    std::vector<std::thread> threads;
    // Sized before the threads start; each writes its own element, so no lock or reallocation is
    // involved.
    std::vector<void*> seen(8);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            // Counted before asking for the instance, because the thread that runs the constructor
            // waits for this count and is one of the eight itself.
            ++SlowService::asking;
            seen[i] = SlowService::sharedInstance().get();
        });
    for (auto& t : threads) t.join();
    SlowService::callers = 0;
    // Two racing constructions would give before + 2, even if all callers ended up with the same
    // pointer.
    EXPECT_EQ(SlowService::inits, before + 1);
    EXPECT_EQ(std::set<void*>(seen.begin(), seen.end()).size(), 1u);
}

#include "singleton_test.moc"
