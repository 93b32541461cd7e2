#pragma once

#include "files/FMDesktop.h"

// The desktop's side of opening files and meeting rooms: the default
// handler of an address (QDesktopServices), the file picker, and the
// player window and the quick look for media.
class FMDesktopServices : public FMDesktop {
public:
    bool openUrl(const QUrl& url) override;
    bool showPlayer(const QString& pathOrUrl, bool shared) override;
    bool showQuickLook(const QString& url) override;
    QString pickFile() override;
};
