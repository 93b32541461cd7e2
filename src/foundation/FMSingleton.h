#pragma once

#include "foundation/FMModel.h"

#include <memory>
#include <mutex>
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
// instance. Creation takes a per-class lock, so two threads get one instance.
template <class T>
struct FMSingletonSlot {
    static std::mutex& mutex() { static std::mutex m; return m; }
    static std::shared_ptr<T>& slot() { static std::shared_ptr<T> s; return s; }

    static std::shared_ptr<T> get() {
        std::shared_ptr<T> created;
        {
            std::lock_guard<std::mutex> lock(mutex());
            if (slot()) return slot();
            created = std::shared_ptr<T>(new T);
            slot() = created;
        }
        FMSingletonManager::sharedInstance().addSingleton(created);
        return created;
    }
    static void clear(const T* self) {
        std::shared_ptr<T> old;
        {
            std::lock_guard<std::mutex> lock(mutex());
            if (slot().get() != self) return;
            old.swap(slot());
        }
        // `old` lets go outside the lock; the caller still holds the instance.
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
