/*
 * Keeps one user record for the whole process in a function-local static and hands it out by
 * shared pointer. It is built on first use, and a reset puts a new object in the slot instead of
 * clearing the old one. Nothing locks the slot, so callers must stay on one thread.
 */
#include "storage/FMAccountProfile.h"

#include "foundation/JXConstant.h"
#include "storage/FMUserModel.h"

#include <QDateTime>

namespace {

QString localized(const QString& key) { return JXConstant::sharedInstance()->LocalizedWithStr(key); }

std::shared_ptr<FMUserModel> fresh() {
    auto me = std::make_shared<FMUserModel>();
    me->setValue("userId", QStringLiteral("100003"));
    me->setValue("userNickname", localized(QStringLiteral("JX_NickName")));
    me->setValue("userDescription", localized(QStringLiteral("JX_GiftText")));
    me->setValue("birthday", QDateTime::currentDateTimeUtc());
    me->setValue("companyId", 1);
    me->setValue("level", 1);
    me->setValue("fansCount", 1000);
    me->setValue("attCount", 1000);
    me->setValue("userHead", QStringLiteral("avatar_normal"));
    return me;
}

std::shared_ptr<FMUserModel>& slot() {
    static std::shared_ptr<FMUserModel> record;
    return record;
}

} // namespace

namespace FMAccountProfile {

std::shared_ptr<FMUserModel> current() {
    if (!slot()) slot() = fresh();
    return slot();
}

void reset() { slot() = fresh(); }

} // namespace FMAccountProfile
