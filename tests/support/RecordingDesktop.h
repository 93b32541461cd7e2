#pragma once

// The desktop's file manager, default applications, player and image viewer
// as the user would see them open things: recorded, nothing started. With
// `opens` false it is a desktop with no program for addresses and files (no
// browser, no file manager): each is still recorded, and refused.

#include "files/FMDesktop.h"

#include <QList>
#include <QStringList>
#include <QUrl>

namespace quibtest {

struct RecordingDesktop : FMDesktop {
    QList<QUrl> opened;
    QStringList players;
    QStringList quickLooks;
    bool opens = true;
    bool openUrl(const QUrl& url) override {
        opened << url;
        return opens;
    }
    bool showPlayer(const QString& path, bool, FMAccountSession*) override {
        players << path;
        return true;
    }
    bool showQuickLook(const QString& url, FMAccountSession*) override {
        quickLooks << url;
        return true;
    }
};

} // namespace quibtest
