#include "foundation/FMDate.h"

#include "foundation/TimeUtil.h"

#include <QTimeZone>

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
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(msecs), Qt::UTC);
}

QString fm_stringValueWithFormat(const QDateTime& date, const QString& pattern) {
    return TimeUtil::formatDate(date, pattern);
}

} // namespace FMDate
