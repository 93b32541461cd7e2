/*
 * Converts a profile between a loosely typed dictionary and fixed fields. Reading goes through
 * small converters that give a default instead of failing, so a number may arrive as text and a
 * flag as a word. Reading and writing use the same keys and must be changed together. A profile
 * can also be filled from a stored user, which sets only part of the fields.
 */
#include "contacts/resumeBaseData.h"

#include "storage/JXUserObject.h"

#include <QDateTime>
#include <cmath>
#include <limits>

namespace {

// A loose value read as a 32-bit integer, the way a number or a numeric
// text gives its integer value: texts by their leading digits, out-of-range
// values saturated, anything else 0.
qint64 wideInteger(const QVariant& v) {
    if (!v.isValid() || v.isNull()) return 0;
    switch (v.metaType().id()) {
    case QMetaType::Bool: return v.toBool() ? 1 : 0;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        // Converting a NaN or an out-of-range double to an integer is undefined in C++, so these
        // cases are settled first. The bound 9.2e18 lies just below the 64-bit limit of about
        // 9.22e18.
        if (std::isnan(d)) return 0;
        if (d >= 9.2e18) return std::numeric_limits<qint64>::max();
        if (d <= -9.2e18) return std::numeric_limits<qint64>::min();
        return qint64(d);
    }
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        // Takes an optional sign and the ASCII digits after it, and stops at the first other
        // character: " 12abc" gives 12 and "-7.9" gives -7. isDigit alone would also accept digits
        // of other scripts.
        const QString s = v.toString().trimmed();
        int i = 0;
        QString digits;
        if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) digits += s[i++];
        while (i < s.size() && s[i].isDigit() && s[i].unicode() < 128) digits += s[i++];
        bool ok = false;
        const qint64 n = digits.toLongLong(&ok);
        if (ok) return n;
        // Reached when the digits did not parse. More than one character means a number too long
        // for 64 bits, which saturates by its sign; an empty text or a lone sign gives 0.
        if (digits.size() > 1) return digits.startsWith(u'-') ? std::numeric_limits<qint64>::min()
                                                              : std::numeric_limits<qint64>::max();
        return 0;
    }
    case QMetaType::QDateTime: return v.toDateTime().toSecsSinceEpoch();
    default: {
        bool ok = false;
        const qint64 n = v.toLongLong(&ok);
        return ok ? n : 0;
    }
    }
}

qint32 int32Value(const QVariant& v) {
    const qint64 n = wideInteger(v);
    // Saturates instead of wrapping: 3000000000 becomes 2147483647, where a plain cast would turn
    // negative.
    if (n > std::numeric_limits<qint32>::max()) return std::numeric_limits<qint32>::max();
    if (n < std::numeric_limits<qint32>::min()) return std::numeric_limits<qint32>::min();
    return qint32(n);
}

bool boolValue(const QVariant& v) {
    if (!v.isValid() || v.isNull()) return false;
    // Texts beginning with y or t in either case are true, and so are numeric texts other than
    // zero: "Yes" and "2" give true, "no" and "0" give false.
    if (v.metaType().id() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toLower();
        return s.startsWith(u'y') || s.startsWith(u't') || int32Value(v) != 0;
    }
    // The second test catches fractions that the integer reading cuts to 0, such as 0.5.
    return wideInteger(v) != 0 || (v.canConvert<double>() && v.toDouble() != 0.0);
}

QString textValue(const QVariant& v) {
    if (!v.isValid() || v.isNull()) return {};
    return v.toString();
}

} // namespace

// Assigns every field, so a key missing from the dictionary resets its field rather than keeping
// the earlier value.
void resumeBaseData::getDataFromDict(const QVariantMap& dict) {
    sex = boolValue(dict.value(QStringLiteral("s")));
    marital = boolValue(dict.value(QStringLiteral("m")));
    countryId = int32Value(dict.value(QStringLiteral("countryId")));
    provinceId = int32Value(dict.value(QStringLiteral("provinceId")));
    cityId = int32Value(dict.value(QStringLiteral("cityId")));
    areaId = int32Value(dict.value(QStringLiteral("areaId")));
    homeCityId = int32Value(dict.value(QStringLiteral("homeCityId")));
    workexpId = int32Value(dict.value(QStringLiteral("w")));
    diplomaId = int32Value(dict.value(QStringLiteral("d")));
    jobStatus = int32Value(dict.value(QStringLiteral("j")));
    salaryId = int32Value(dict.value(QStringLiteral("salary")));
    // Read in 64 bits: int32Value would clamp seconds before December 1901 or after January 2038.
    birthday = double(wideInteger(dict.value(QStringLiteral("b"))));
    idNumber = textValue(dict.value(QStringLiteral("idNumber")));
    email = textValue(dict.value(QStringLiteral("email")));
    evaluate = textValue(dict.value(QStringLiteral("evaluate")));
    telephone = textValue(dict.value(QStringLiteral("telephone")));
    location = textValue(dict.value(QStringLiteral("location")));
    name = textValue(dict.value(QStringLiteral("name")));
}

QVariantMap resumeBaseData::setDataToDict() const {
    QVariantMap d;
    d.insert(QStringLiteral("s"), sex ? 1 : 0);
    d.insert(QStringLiteral("m"), marital ? 1 : 0);
    d.insert(QStringLiteral("countryId"), countryId);
    d.insert(QStringLiteral("provinceId"), provinceId);
    d.insert(QStringLiteral("cityId"), cityId);
    d.insert(QStringLiteral("areaId"), areaId);
    d.insert(QStringLiteral("homeCityId"), homeCityId);
    d.insert(QStringLiteral("w"), workexpId);
    d.insert(QStringLiteral("d"), diplomaId);
    d.insert(QStringLiteral("j"), jobStatus);
    d.insert(QStringLiteral("salary"), salaryId);
    // Whole seconds: the fraction is cut off (a huge or odd value saturates).
    qint64 b = 0;
    // A NaN or an infinity leaves 0. Finite values are cut towards zero, so 86399.9 gives 86399
    // and -1.5 gives -1.
    if (std::isfinite(birthday)) {
        if (birthday >= 9.2e18) b = std::numeric_limits<qint64>::max();
        else if (birthday <= -9.2e18) b = std::numeric_limits<qint64>::min();
        else b = qint64(birthday);
    }
    d.insert(QStringLiteral("b"), b);
    const auto text = [&d](const char* key, const QString& value) {
        // Tests for null, not for empty: a text that was set to "" is still written, while one
        // that was never set leaves its key out.
        if (!value.isNull()) d.insert(QString::fromLatin1(key), value);
    };
    text("idNumber", idNumber);
    text("email", email);
    text("evaluate", evaluate);
    text("telephone", telephone);
    text("location", location);
    text("name", name);
    return d;
}

// Fields not assigned here, such as email and diplomaId, keep what the record held before, which
// matters when a record is reused.
void resumeBaseData::copyFromUser(const FMUserModel& user) {
    telephone = user.telephone;
    name = user.userNickname();
    // The record keeps its birthday as seconds (none: 0).
    const QVariant born = user.birthday();
    birthday = born.isValid() && !born.isNull() ? born.toDouble() : 0.0;
    sex = boolValue(user.sexValue());
    countryId = int32Value(user.countryId);
    provinceId = int32Value(user.provinceId);
    cityId = int32Value(user.cityId);
    areaId = int32Value(user.areaId);
}
