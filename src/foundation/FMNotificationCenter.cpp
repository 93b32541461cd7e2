/*
 * Keeps one subject per name, created by the first post, observation or count that mentions it,
 * and passes each call on to that subject. Posting a name without observers just leaves an empty
 * subject behind.
 */
#include "foundation/FMNotificationCenter.h"

FMNotificationCenter& FMNotificationCenter::defaultCenter() {
    static FMNotificationCenter* center = new FMNotificationCenter; // lives for the process
    return *center;
}

FMSubjectT<FMNotificationInfo>& FMNotificationCenter::subject(const QString& name) {
    // Held only while the subject is looked up or created, not during delivery, so a handler can
    // post or observe without deadlocking on this mutex.
    std::lock_guard<std::mutex> lock(m_mutex);
    auto& s = m_subjects[name];
    if (!s) s = std::make_shared<FMSubjectT<FMNotificationInfo>>();
    return *s; // never removed, so the reference stays valid
}

void FMNotificationCenter::addObserver(const QString& name, const QObject* context, Handler handler) {
    subject(name).subscribe(context, std::move(handler));
}

FMSubscription FMNotificationCenter::addObserver(const QString& name, Handler handler) {
    return subject(name).subscribe(std::move(handler));
}

void FMNotificationCenter::postNotificationName(const QString& name, const QVariant& object,
                                                const QVariantMap& userInfo) {
    subject(name).sendNext(FMNotificationInfo{name, object, userInfo});
}

size_t FMNotificationCenter::observerCount(const QString& name) {
    return subject(name).subscriberCount();
}
