#pragma once

#include <QString>
#include <QStringList>

// Interface-language helpers.
class JXMyTools {
public:
    // "zh", "big5" or "en" from the first preferred language of the system.
    static QString getCurrentSysLanguage();
    // The rule on one preferred-language tag: "zh-Hans..." -> "zh",
    // "zh-Hant..." -> "big5", anything else -> "en".
    static QString languageForPreferredLanguage(const QString& tag);
    // The system's preferred languages, first choice first: the user default
    // "AppleLanguages" when it holds a list, else the locale's UI languages
    // written with their script ("zh-Hans-CN"), so a zh_CN desktop reads as
    // Simplified Chinese.
    static QStringList preferredLanguages();

    // true for "zh" and "big5"; an empty language stands for the system's.
    static bool isChineseLanguage(const QString& language);
    // The language code the API server knows.
    static QString severLanguage(const QString& language);
};
