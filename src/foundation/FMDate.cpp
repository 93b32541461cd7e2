/*
 * Converts received times, whatever their unit or type, into UTC dates or seconds, and seconds
 * back into whole milliseconds. The millisecond range is written out in both
 * fm_dateWithTimeIntervalSince1970() and fm_secondsFromTimeNumber(), so the two must change
 * together.
 */
#include "foundation/FMDate.h"

#include "foundation/FMNumber.h"
#include "foundation/TimeUtil.h"

#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace FMDate {

QDateTime fm_dateWithTimeIntervalSince1970(double interval) {
    if (!std::isfinite(interval)) return {};
    double msecs;
    if (interval >= 1e12 && interval <= 9999999999999.0)
        msecs = std::round(interval);
    else
        msecs = std::round(interval * 1000.0);
    // Roughly the range QDateTime can hold (hundreds of millions of years).
    if (std::fabs(msecs) > 9.0e15 * 1000.0) return {};
    // The limit above keeps the value within 9e18, inside what qint64 holds, so the cast is
    // defined.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(msecs), Qt::UTC);
}

QString fm_stringValueWithFormat(const QDateTime& date, const QString& pattern) {
    return TimeUtil::formatDate(date, pattern);
}

// Truncates the product, then steps m until m / 1000 fits: if 1700000000.123 truncates to
// 1700000000122, the first loop raises it to ...123. Negative values mirror this towards zero, so
// -0.0015 gives -1.
qint64 fm_millisecondsFromSeconds(double seconds) {
    if (!std::isfinite(seconds)) return 0;
    const double product = seconds * 1000.0;
    // Near 9e15 doubles stop telling neighbouring integers apart, so stepping by one is skipped;
    // the clamp keeps the cast in range.
    if (std::fabs(product) >= 9e15) return qint64(std::trunc(std::clamp(product, -9.2e18, 9.2e18)));
    qint64 m = qint64(std::trunc(product));
    if (seconds >= 0) {
        while (double(m + 1) / 1000.0 <= seconds) ++m;
        while (m > 0 && double(m) / 1000.0 > seconds) --m;
    } else {
        while (double(m - 1) / 1000.0 >= seconds) --m;
        while (m < 0 && double(m) / 1000.0 < seconds) ++m;
    }
    return m;
}

double fm_secondsFromTimeNumber(double value) {
    return (value >= 1e12 && value <= 9999999999999.0) ? value / 1000.0 : value;
}

QVariant fm_dateSeconds(const QVariant& value) {
    if (!value.isValid()) return {};
    if (value.typeId() == QMetaType::QDateTime) {
        const QDateTime d = value.toDateTime();
        return d.isValid() ? QVariant(d.toMSecsSinceEpoch() / 1000.0) : QVariant();
    }
    const QVariant n = FMNumber::fm_numberObject(value);
    if (!n.isValid()) return {};
    return QVariant(fm_secondsFromTimeNumber(n.toDouble()));
}

} // namespace FMDate
