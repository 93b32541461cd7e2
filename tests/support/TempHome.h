#pragma once

// Points the XDG data, cache and config folders (the account database, caches,
// the user defaults) at a fresh temporary folder before the application object
// exists, so tests never touch the real home folder.

#include <QDir>
#include <QString>
#include <cstdlib>

namespace quibtest {

struct TempHome {
    QString root;
    TempHome() {
        char pattern[] = "/tmp/quib-test-home-XXXXXX";
        const char* made = mkdtemp(pattern);
        root = QString::fromLocal8Bit(made ? made : "/tmp/quib-test-home");
        for (const char* name : {"data", "cache", "config"}) QDir().mkpath(root + "/" + name);
        // A keyring daemon keeps its own data folder; this process only
        // talks to it over the bus.
        setenv("XDG_DATA_HOME", (root + "/data").toLocal8Bit().constData(), 1);
        setenv("XDG_CACHE_HOME", (root + "/cache").toLocal8Bit().constData(), 1);
        setenv("XDG_CONFIG_HOME", (root + "/config").toLocal8Bit().constData(), 1);
    }
    ~TempHome() { QDir(root).removeRecursively(); }
};

inline TempHome& tempHome() {
    static TempHome home;
    return home;
}
// Runs before main(), so before QApplication reads the environment.
inline const bool kTempHomeReady = (tempHome(), true);

} // namespace quibtest
