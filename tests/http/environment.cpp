#include "http/JXSessionSecrets.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// ctest runs each test in a process of its own, several at once: give every
// process its own user defaults, cache folder and keychain item names.
class HttpEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        m_dir = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(m_dir->isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir->filePath("config"));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir->filePath("config"));
        qputenv("XDG_CACHE_HOME", m_dir->filePath("cache").toUtf8());
        JXSessionSecrets::setServicePrefix(QString("quib-tests-http-%1").arg(QCoreApplication::applicationPid()));
    }
    void TearDown() override { m_dir.reset(); }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new HttpEnvironment);

} // namespace
