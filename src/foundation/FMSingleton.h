#pragma once

#include "foundation/FMAccountScope.h"
#include "foundation/FMModel.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class FMSingleton;

// Registry of every instance created through FMSingleton::sharedInstance that
// has not been destroyed.
class FMSingletonManager {
public:
    static FMSingletonManager& sharedInstance();

    void addSingleton(const std::shared_ptr<FMSingleton>& object);
    void removeSingleton(const FMSingleton* object);
    bool isExistSingleton(const FMSingleton* object) const;
    // Destroys every registered instance (over a snapshot: destroying removes
    // from the same set), then empties the set.
    void destroyAllSingleton();
    size_t count() const;

private:
    FMSingletonManager() = default;
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<FMSingleton>> singletonSet;
};

// One slot per concrete class (not per hierarchy): a subclass gets its own
// instance. Creation takes a per-class lock, so two threads get one instance;
// reading an existing instance takes none: readers announce themselves in a
// counter and copy the holder's pointer, and clearing unhooks the holder and
// waits for readers already inside before freeing it.
template <class T>
struct FMSingletonSlot {
    struct Holder {
        std::shared_ptr<T> instance;
    };

    static std::mutex& mutex() { static std::mutex m; return m; }
    static std::atomic<Holder*>& holder() { static std::atomic<Holder*> h{nullptr}; return h; }
    static std::atomic<int>& readers() { static std::atomic<int> n{0}; return n; }

    // The instance if there is one; never blocks.
    static std::shared_ptr<T> peek() {
        readers().fetch_add(1);
        std::shared_ptr<T> out;
        if (Holder* h = holder().load()) out = h->instance;
        readers().fetch_sub(1);
        return out;
    }

    static std::shared_ptr<T> get() {
        if (auto hot = peek()) return hot;
        std::shared_ptr<T> created;
        {
            std::lock_guard<std::mutex> lock(mutex());
            if (auto made = peek()) return made; // another thread won the race
            created = std::shared_ptr<T>(new T);
            holder().store(new Holder{created});
        }
        FMSingletonManager::sharedInstance().addSingleton(created);
        return created;
    }
    static void clear(const T* self) {
        Holder* old = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex());
            Holder* h = holder().load();
            if (!h || h->instance.get() != self) return;
            old = holder().exchange(nullptr);
        }
        // A reader that saw the holder is copying out of it: let it finish.
        while (readers().load() != 0) std::this_thread::yield();
        delete old; // the caller still holds the instance
    }
};

// Base of the process-wide services. Nobody constructs or copies one: callers
// use Class::sharedInstance(), and a copy is the shared instance itself.
class FMSingleton : public FMModel {
    Q_GADGET
public:
    FMSingleton(const FMSingleton&) = delete;
    FMSingleton& operator=(const FMSingleton&) = delete;

    // Empties the class's slot and the registry's entry; the next
    // sharedInstance() creates a fresh instance.
    void destroyInstance();

protected:
    FMSingleton() = default;
    virtual void clearSlot() = 0;
};

#define FM_SINGLETON(Class)                                                              \
public:                                                                                  \
    static std::shared_ptr<Class> sharedInstance() { return FMSingletonSlot<Class>::get(); } \
    const QMetaObject* modelMetaObject() const override { return &staticMetaObject; }   \
    std::shared_ptr<FMModel> copy() const override { return sharedInstance(); }         \
                                                                                         \
protected:                                                                               \
    void clearSlot() override { FMSingletonSlot<Class>::clear(this); }                   \
    friend struct FMSingletonSlot<Class>;                                                \
                                                                                         \
private:

// A per-account service (one listed in FMAccountServices.h): the same slot,
// but reaching it outside a live account session is reported with the
// caller's place (see FMAccountScope::checkReach) - it would otherwise make a
// fresh instance that belongs to no account.
#define FM_ACCOUNT_SINGLETON(Class)                                                           \
public:                                                                                       \
    static std::shared_ptr<Class> sharedInstance(                                             \
        const std::source_location& caller = std::source_location::current()) {               \
        FMAccountScope::checkReach(#Class, caller);                                           \
        return FMSingletonSlot<Class>::get();                                                 \
    }                                                                                         \
    const QMetaObject* modelMetaObject() const override { return &staticMetaObject; }        \
    std::shared_ptr<FMModel> copy() const override { return FMSingletonSlot<Class>::get(); } \
                                                                                              \
protected:                                                                                    \
    void clearSlot() override { FMSingletonSlot<Class>::clear(this); }                        \
    friend struct FMSingletonSlot<Class>;                                                     \
                                                                                              \
private:
