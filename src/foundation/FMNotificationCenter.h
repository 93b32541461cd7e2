#pragma once

#include "foundation/FMSubject.h"

#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <mutex>

// A named notification: name, the object it concerns, extra values.
struct FMNotificationInfo {
    QString name;
    QVariant object;
    QVariantMap userInfo;
};

// Named notifications ("xmppNewMsgNotifaction", ...). Posting delivers
// synchronously to the observers of that name on the posting thread.
class FMNotificationCenter {
public:
    using Handler = std::function<void(const FMNotificationInfo&)>;

    static FMNotificationCenter& defaultCenter();

    // Observes until `context` is destroyed.
    void addObserver(const QString& name, const QObject* context, Handler handler);
    // Observes until the token ends.
    [[nodiscard]] FMSubscription addObserver(const QString& name, Handler handler);

    void postNotificationName(const QString& name, const QVariant& object = {},
                              const QVariantMap& userInfo = {});
    size_t observerCount(const QString& name);

private:
    FMNotificationCenter() = default;
    FMSubjectT<FMNotificationInfo>& subject(const QString& name);

    std::mutex m_mutex;
    QHash<QString, std::shared_ptr<FMSubjectT<FMNotificationInfo>>> m_subjects;
};
