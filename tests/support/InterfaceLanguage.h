#pragma once

// The interface language for a scope: texts are read in `language` ("zh",
// "big5", "en") whatever the machine's locale, and the user default as it
// was comes back afterwards. The texts are re-read on both sides.

#include "foundation/JXConstant.h"

#include <QSettings>
#include <QVariant>

namespace quibtest {

class InterfaceLanguage {
public:
    explicit InterfaceLanguage(const QString& language)
        : m_before(QSettings().value(QStringLiteral("kLocalLanguage"))) {
        QSettings().setValue(QStringLiteral("kLocalLanguage"), language);
        JXConstant::destroyInstance();
    }
    ~InterfaceLanguage() {
        if (m_before.isValid()) QSettings().setValue(QStringLiteral("kLocalLanguage"), m_before);
        else QSettings().remove(QStringLiteral("kLocalLanguage"));
        JXConstant::destroyInstance();
    }
    InterfaceLanguage(const InterfaceLanguage&) = delete;
    InterfaceLanguage& operator=(const InterfaceLanguage&) = delete;

private:
    QVariant m_before;
};

} // namespace quibtest
