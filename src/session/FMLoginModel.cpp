/*
 * Holds the one shared profile in memory and mirrors it into a user default. Filling the model
 * schedules a delayed write on the timer clock, and when the timer fires, writeInfo() turns the
 * model's JSON map into the stored form and saves it. The first sharedInstance() call reads that
 * form back through the same key, so what storedForm() produces must stay loadable by
 * yy_modelSetWithDictionary(). The clock and the pending timer live in Private, which the delayed
 * callback also uses to tell whether the model still exists.
 */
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
        // Looked up on each call, so the one static record keeps working after destroyInstance()
        // has led to a new model.
        FMLoginModel::sharedInstance()->fill(dictionary, api);
    }
};

} // namespace

struct FMLoginModel::Private {
    std::shared_ptr<JXTimerSource> clock;
    std::shared_ptr<JXTimerSource::Timer> pendingWrite;

    void cancel() {
        // Invalidated before it is dropped: reset() gives up only this model's share of the timer
        // and need not stop it.
        if (pendingWrite) pendingWrite->invalidate();
        pendingWrite.reset();
    }
};

FMLoginModel::FMLoginModel() : d(std::make_shared<Private>()) {}
// The copy starts with an empty Private, so a clock given to setClock() is not carried over
// either, and cancelling on one model leaves the other's timer alone.
FMLoginModel::FMLoginModel(const FMLoginModel& other) : FMUserModel(other), d(std::make_shared<Private>()) {}
// A write still due is dropped here, not carried out early.
FMLoginModel::~FMLoginModel() { d->cancel(); }

std::shared_ptr<FMLoginModel> FMLoginModel::sharedInstance() {
    auto& instance = slot();
    if (!instance) {
        instance = std::make_shared<FMLoginModel>();
        const QVariant stored = FMUserDefault::objectForKey(QString::fromLatin1(kWriteKey));
        // Anything but a non-empty map leaves the new model as constructed.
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
    // Each change restarts the wait: calls at 0.0, 0.3 and 0.6 s lead to one write at about 1.1 s.
    d->cancel();
    if (!d->clock) d->clock = JXTimerSource::shared();
    // The callback holds Private weakly, so once the model is gone it returns before touching
    // `this`.
    std::weak_ptr<Private> weak = d;
    d->pendingWrite = d->clock->schedule(kWriteDelay, false, [this, weak] {
        const auto alive = weak.lock();
        if (!alive) return;
        alive->pendingWrite.reset();
        writeInfo();
    });
}

bool FMLoginModel::isWritePending() const { return d->pendingWrite && d->pendingWrite->isValid(); }

namespace {

// The stored profile as it always was: the profile's own keys (not a
// conversation row's bookkeeping or the device fields the one record also
// carries), a number never given as the 0 (or false) it held, the company as
// text, the birthday as whole seconds and the join mark as a flag.
QVariantMap storedForm(const FMLoginModel& model) {
    QVariantMap map = model.toJSONMap();
    for (const char* key : {"timeCreate", "isMySend", "showRead", "lastInput", "isupdate", "model", "osVersion"})
        map.remove(QLatin1String(key));
    // Fills only a missing or invalid value; one that is present is kept as it is.
    const auto orZero = [&map](const char* key, const QVariant& zero) {
        const QString k = QLatin1String(key);
        if (!map.value(k).isValid()) map.insert(k, zero);
    };
    for (const char* key : {"sex", "status", "subUserType", "level", "vip", "fansCount", "attCount", "type"})
        orZero(key, 0);
    for (const char* key : {"isBeenBlack", "isSecretGroup"}) orZero(key, false);
    orZero("timeSend", 0.0);
    const QVariant company = FMModel::coerce(map.value(QStringLiteral("companyId")), QMetaType(QMetaType::QString));
    map.insert(QStringLiteral("companyId"), company.isValid() ? company.toString() : QString());
    // Going through double cuts off fractions, so 86400.9 is stored as 86400, and a missing
    // birthday becomes 0.
    map.insert(QStringLiteral("birthday"), qint64(map.value(QStringLiteral("birthday")).toDouble()));
    const QVariant joined = FMModel::coerce(map.value(QStringLiteral("joinSeqNo")), QMetaType(QMetaType::Bool));
    map.insert(QStringLiteral("joinSeqNo"), joined.isValid() && joined.toBool());
    return map;
}

} // namespace

void FMLoginModel::writeInfo() {
    FMUserDefault::setObject(storedForm(*this), QString::fromLatin1(kWriteKey));
    QSettings().sync();
}

void FMLoginModel::removeInfo() {
    // Must come first: a write still due would otherwise put the profile back up to half a second
    // after its removal.
    d->cancel();
    FMUserDefault::removeObjectForKey(QString::fromLatin1(kWriteKey));
    QSettings().sync();
}

void FMLoginModel::setClock(std::shared_ptr<JXTimerSource> clock) {
    // The pending timer belongs to the old clock and is not scheduled anew, so an unsaved change
    // waits for the next setNeedsWrite(). After a null clock that call takes the shared one.
    d->cancel();
    d->clock = std::move(clock);
}

QStringList FMLoginModel::modelPropertyBlacklist() const { return {QStringLiteral("showNickNameInGroup")}; }

FMLoginRecord& FMLoginModel::loginRecord() {
    static LoginRecord record;
    return record;
}
