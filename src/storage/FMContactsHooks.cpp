/*
 * Gives the contact records two replaceable callbacks, reads of texts and user defaults, and
 * conversions for loosely typed values. The callbacks are empty functions until one is assigned
 * through the returned reference, so a caller must test them before calling. Dates given as
 * numbers or texts go through the number conversion first and the milliseconds check after it.
 */
#include "storage/FMContactsHooks.h"

#include "foundation/FMString.h"
#include "foundation/FMUserDefault.h"
#include "foundation/JXConstant.h"

#include <QDateTime>
#include <QJsonDocument>
#include <cmath>

std::function<QString(const QString&, bool)>& FMContactsHooks::userHeadUrl() {
    static std::function<QString(const QString&, bool)> hook;
    return hook;
}

std::function<QString(const QString&, const QString&)>& FMContactsHooks::groupShowNickName() {
    static std::function<QString(const QString&, const QString&)> hook;
    return hook;
}

QString FMContactsHooks::localized(const QString& key) {
    return JXConstant::sharedInstance()->LocalizedWithStr(key);
}

QString FMContactsHooks::myUserId() {
    return FMUserDefault::objectForKey(QStringLiteral("myUserId")).toString();
}

bool FMContactsHooks::isHiddenChatRevealed() {
    return FMUserDefault::objectForKey(QStringLiteral("kLOGIN_IS_NOT_HIDE_CHAT_KEY")).toBool();
}

double FMContactsHooks::now() {
    return QDateTime::currentMSecsSinceEpoch() / 1000.0;
}

bool FMContactsHooks::fm_isJsonString(const QString& text) { return FMString::fm_isJsonString(text); }

QVariant FMContactsHooks::fm_JSONValue(const QString& text) { return FMString::fm_JSONValue(text); }

double FMContactsHooks::secondsFromTimeNumber(double value) {
    // 1700000000000 becomes 1700000000.0, while 1700000000 lies below the range and is returned
    // unchanged.
    return (value >= 1e12 && value <= 9999999999999.0) ? value / 1000.0 : value;
}

QVariant FMContactsHooks::numberObject(const QVariant& value) {
    if (!value.isValid()) return {};
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Long: case QMetaType::ULong: case QMetaType::Short: case QMetaType::UShort:
        return QVariant(value.toLongLong());
    case QMetaType::Double: case QMetaType::Float: {
        const double d = value.toDouble();
        // Below 2 to the power 53 a whole double converts to an integer exactly, so 3.0 becomes 3
        // and 2.5 stays real. Infinity fails the bound and NaN the comparison, so neither reaches
        // the cast.
        if (std::floor(d) == d && std::fabs(d) < 9.007199254740992e15) return QVariant(static_cast<qlonglong>(d));
        return QVariant(d);
    }
    case QMetaType::QString: {
        const QString s = value.toString().trimmed();
        bool ok = false;
        // Tried as an integer first because a double would lose the last digit of
        // "9007199254740993". "1e3" fails here and becomes the real 1000; an empty text fails both
        // and gives an invalid value.
        const qlonglong ll = s.toLongLong(&ok);
        if (ok) return QVariant(ll);
        const double d = s.toDouble(&ok);
        return ok ? QVariant(d) : QVariant();
    }
    default:
        return {};
    }
}

QVariant FMContactsHooks::dateSeconds(const QVariant& value) {
    if (!value.isValid()) return {};
    if (value.typeId() == QMetaType::QDateTime) {
        const QDateTime d = value.toDateTime();
        return d.isValid() ? QVariant(d.toMSecsSinceEpoch() / 1000.0) : QVariant();
    }
    const QVariant n = numberObject(value);
    if (!n.isValid()) return {};
    return QVariant(secondsFromTimeNumber(n.toDouble()));
}
