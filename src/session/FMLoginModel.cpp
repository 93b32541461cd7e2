#include "session/FMLoginModel.h"

#include "foundation/FMUserDefault.h"
#include "foundation/JXTimerSource.h"

#include <QSettings>

namespace {

constexpr double kWriteDelay = 0.5; // seconds: a burst of changes is stored once

std::shared_ptr<FMLoginModel>& slot() {
    static std::shared_ptr<FMLoginModel> instance;
    return instance;
}

// The endpoints' view of the record.
class LoginRecord : public FMLoginRecord {
public:
    void fillLoginModel(const QVariantMap& dictionary, const QString& api) override {
        FMLoginModel::sharedInstance()->fill(dictionary, api);
    }
};

} // namespace

struct FMLoginModel::Private {
    std::shared_ptr<JXTimerSource> clock;
    std::shared_ptr<JXTimerSource::Timer> pendingWrite;

    void cancel() {
        if (pendingWrite) pendingWrite->invalidate();
        pendingWrite.reset();
    }
};

FMLoginModel::FMLoginModel() : d(std::make_shared<Private>()) {}
FMLoginModel::FMLoginModel(const FMLoginModel& other) : FMUserModel(other), d(std::make_shared<Private>()) {}
FMLoginModel::~FMLoginModel() { d->cancel(); }

std::shared_ptr<FMLoginModel> FMLoginModel::sharedInstance() {
    auto& instance = slot();
    if (!instance) {
        instance = std::make_shared<FMLoginModel>();
        const QVariant stored = FMUserDefault::objectForKey(QString::fromLatin1(kWriteKey));
        if (stored.typeId() == QMetaType::QVariantMap && !stored.toMap().isEmpty())
            instance->yy_modelSetWithDictionary(stored.toMap());
    }
    return instance;
}

void FMLoginModel::destroyInstance() { slot().reset(); }

void FMLoginModel::fill(const QVariantMap& dictionary, const QString& api) {
    QVariantMap profile = dictionary;
    // Never kept: the password and the user's key.
    profile.remove(QStringLiteral("password"));
    profile.remove(QStringLiteral("userKey"));
    yy_modelSetWithDictionary(profile, api);
    setNeedsWrite();
}

void FMLoginModel::setNeedsWrite() {
    d->cancel();
    if (!d->clock) d->clock = JXTimerSource::shared();
    std::weak_ptr<Private> weak = d;
    d->pendingWrite = d->clock->schedule(kWriteDelay, false, [this, weak] {
        const auto alive = weak.lock();
        if (!alive) return;
        alive->pendingWrite.reset();
        writeInfo();
    });
}

bool FMLoginModel::isWritePending() const { return d->pendingWrite && d->pendingWrite->isValid(); }

void FMLoginModel::writeInfo() {
    FMUserDefault::setObject(toJSONMap(), QString::fromLatin1(kWriteKey));
    QSettings().sync();
}

void FMLoginModel::removeInfo() {
    d->cancel();
    FMUserDefault::removeObjectForKey(QString::fromLatin1(kWriteKey));
    QSettings().sync();
}

void FMLoginModel::setClock(std::shared_ptr<JXTimerSource> clock) {
    d->cancel();
    d->clock = std::move(clock);
}

FMLoginRecord& FMLoginModel::loginRecord() {
    static LoginRecord record;
    return record;
}
