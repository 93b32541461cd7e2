#pragma once

#include "foundation/JXConstant.h"
#include "foundation/TimeUtil.h"
#include "foundation/versionManage.h"
#include "support/ManualClock.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

// Every test starts from empty user defaults and gets its own documents
// folder and constants instance, and leaves the clock, zone and database
// path as it found them.
class ConfigTest : public ::testing::Test {
protected:
    // The user defaults' folder: one for the whole program, as in the
    // application, whose user defaults keep a settings object per thread.
    static QString settingsFolder() {
        static QTemporaryDir folder;
        return folder.filePath(QStringLiteral("settings"));
    }

    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsFolder());
        QSettings().clear();
        // A fixed preferred language unless a test says otherwise.
        QSettings().setValue(QStringLiteral("AppleLanguages"), QStringList{QStringLiteral("en-US")});
        documents = tmp.filePath(QStringLiteral("Documents"));
        QDir().mkpath(documents);
        versionManage::setDocumentsDirectory(documents);
        versionManage::destroyInstance();
        JXConstant::setDatabasePath(QString());
        JXConstant::destroyInstance();
    }
    void TearDown() override {
        JXConstant::setDatabasePath(QString());
        JXConstant::destroyInstance();
        versionManage::destroyInstance();
        versionManage::setDocumentsDirectory(QString());
        quibtest::setWallTime(nullptr);
        TimeUtil::setTimeZoneId(QByteArray());
        TimeUtil::setLocaleName(QString());
    }

    // A fresh constants instance in `language` (the user default
    // "kLocalLanguage"), on the generated database unless a path is given.
    std::shared_ptr<JXConstant> constantsIn(const QString& language, const QString& dbPath = QString()) {
        QSettings().setValue(QStringLiteral("kLocalLanguage"), language);
        JXConstant::setDatabasePath(dbPath);
        JXConstant::destroyInstance();
        return JXConstant::sharedInstance();
    }

    // A small database made of the given statements.
    QString makeDatabase(const QString& name, const QStringList& statements) {
        const QString path = tmp.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
        for (const QString& sql : statements) {
            char* error = nullptr;
            EXPECT_EQ(sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error), SQLITE_OK)
                << sql.toStdString() << ": " << (error ? error : "");
            sqlite3_free(error);
        }
        sqlite3_close(db);
        return path;
    }

    QTemporaryDir tmp;
    QString documents;
};

inline std::ostream& operator<<(std::ostream& os, const QString& s) {
    return os << s.toStdString();
}
