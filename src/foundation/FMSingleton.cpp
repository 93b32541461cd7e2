/*
 * Holds a strong reference to each registered singleton in one mutex-guarded list and takes
 * instances out of service. Destroying an instance calls back into the registry, so the mutex,
 * which is not recursive, must not be held at that moment.
 */
#include "foundation/FMSingleton.h"

#include <algorithm>

FMSingletonManager& FMSingletonManager::sharedInstance() {
    static FMSingletonManager* manager = new FMSingletonManager; // lives for the process
    return *manager;
}

void FMSingletonManager::addSingleton(const std::shared_ptr<FMSingleton>& object) {
    if (!object) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (std::none_of(singletonSet.begin(), singletonSet.end(),
                     [&](const auto& s) { return s == object; }))
        singletonSet.push_back(object);
}

void FMSingletonManager::removeSingleton(const FMSingleton* object) {
    // Declared outside the locked block so that it outlives the lock: a destructor that reached
    // this registry would otherwise wait for a mutex its own thread holds.
    std::shared_ptr<FMSingleton> removed;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = std::find_if(singletonSet.begin(), singletonSet.end(),
                               [&](const auto& s) { return s.get() == object; });
        if (it == singletonSet.end()) return;
        removed = std::move(*it);
        singletonSet.erase(it);
    }
    // The instance may end here, outside the lock.
}

bool FMSingletonManager::isExistSingleton(const FMSingleton* object) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::any_of(singletonSet.begin(), singletonSet.end(),
                       [&](const auto& s) { return s.get() == object; });
}

void FMSingletonManager::destroyAllSingleton() {
    std::vector<std::shared_ptr<FMSingleton>> snapshot;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        snapshot = singletonSet;
    }
    // The snapshot's references keep every instance in it alive while its own destroyInstance
    // runs.
    for (const auto& s : snapshot) s->destroyInstance();
    std::lock_guard<std::mutex> lock(m_mutex);
    singletonSet.clear();
}

size_t FMSingletonManager::count() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return singletonSet.size();
}

void FMSingleton::destroyInstance() {
    // The slot is emptied first, while the registry's reference still keeps this object alive for
    // the next call. That call may end the object, so no member may be touched after it.
    clearSlot();
    FMSingletonManager::sharedInstance().removeSingleton(this);
}
