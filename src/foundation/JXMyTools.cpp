/*
 * Finds the interface language and translates language codes. The preferred tags come from a
 * stored setting or the system locale, the first one is reduced to a short code, and nothing is
 * cached, so a changed setting counts from the next call.
 */
#include "foundation/JXMyTools.h"

#include <QLocale>
#include <QSettings>

QString JXMyTools::languageForPreferredLanguage(const QString& tag) {
    if (tag.contains(QLatin1String("zh-Hans"))) return QStringLiteral("zh");
    if (tag.contains(QLatin1String("zh-Hant"))) return QStringLiteral("big5");
    return QStringLiteral("en");
}

QStringList JXMyTools::preferredLanguages() {
    const QVariant stored = QSettings().value(QStringLiteral("AppleLanguages"));
    QStringList list = stored.toStringList();
    if (stored.isValid() && !list.isEmpty()) return list;

    list.clear();
    const QLocale system = QLocale::system();
    for (const QString& name : system.uiLanguages()) {
        // Going through QLocale supplies the script that a name such as "zh-CN" leaves out.
        // Without it the tag would match neither Chinese rule and end up as "en".
        const QLocale l(name);
        QString tag = QLocale::languageToCode(l.language());
        if (l.script() != QLocale::AnyScript)
            tag += QLatin1Char('-') + QLocale::scriptToCode(l.script());
        if (l.territory() != QLocale::AnyTerritory)
            tag += QLatin1Char('-') + QLocale::territoryToCode(l.territory());
        // Different names can give one tag; the earliest keeps its place.
        if (!list.contains(tag)) list << tag;
    }
    return list;
}

QString JXMyTools::getCurrentSysLanguage() {
    const QStringList list = preferredLanguages();
    // With no preferred language the empty tag gives "en".
    return languageForPreferredLanguage(list.isEmpty() ? QString() : list.first());
}

bool JXMyTools::isChineseLanguage(const QString& language) {
    const QString lang = language.isEmpty() ? getCurrentSysLanguage() : language;
    return lang == QLatin1String("zh") || lang == QLatin1String("big5");
}

QString JXMyTools::severLanguage(const QString& language) {
    if (language == QLatin1String("zh")) return QStringLiteral("zh");
    if (language == QLatin1String("big5")) return QStringLiteral("big5");
    if (language == QLatin1String("th")) return QStringLiteral("th");
    if (language == QLatin1String("malay")) return QStringLiteral("ms");
    return QStringLiteral("en");
}
