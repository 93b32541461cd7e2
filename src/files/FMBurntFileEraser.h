#pragma once

#include "storage/FMBurntFiles.h"

#include <QString>
#include <QStringList>

// Removes what this client made of a burnt (or deleted unread) burn message's
// file: a transfer still fetching it is cancelled; its copies in the file
// cache (its download under the name made for it, numbered siblings of it,
// and the exact path the record holds when this client wrote it there) and
// the sound decoded beside a voice file go; so do the image loader's bytes
// of its address and the covers of the video, in memory and on disk.
// Nothing a peer's name points at is touched, nothing outside the file cache
// (a file the user chose to send stays), and no symbolic link is followed.
// Main thread.
class FMBurntFileEraser : public FMBurntMessageFiles {
public:
    static FMBurntFileEraser& shared();

    void erase(const QList<std::shared_ptr<JXMessageObject>>& messages) override;

    // The cache files that are this client's copies of `m`'s file, among
    // `cacheNames` (the names found in the file cache).
    static QStringList copiesOf(const JXMessageObject& m, const QStringList& cacheNames);
};
