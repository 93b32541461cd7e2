/*
 * Fills a number into a count format from the text table, trying the singular entry first.
 */
#include "foundation/FMCountText.h"

#include "foundation/JXConstant.h"

namespace FMCountText {

QString localized(const QString& key, qint64 n) {
    const auto texts = JXConstant::sharedInstance();
    QString text;
    if (n == 1) {
        const QString one = key + QStringLiteral("|1");
        text = texts->LocalizedWithStr(one);
        // Getting the key itself back counts as no entry, so the general format is used.
        if (text == one) text.clear();
    }
    if (text.isEmpty()) text = texts->LocalizedWithStr(key);
    const QString number = QString::number(n);
    return text.replace(QLatin1String("%zd"), number).replace(QLatin1String("%@"), number);
}

} // namespace FMCountText
