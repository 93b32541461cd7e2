#pragma once

#include "storage/FMBurntFiles.h"

#include <QString>
#include <QStringList>

// Removes what this client made of a burnt (or deleted unread) burn message's
// file: a transfer still fetching it is cancelled; its copies in the file
// cache (the one named after the message, numbered siblings of it, the path
// the message names when that lies in the cache) and the sound decoded
// beside a voice file go; so do the image loader's bytes of its address and
// the covers of the video, in memory and on disk. Nothing outside the file
// cache is touched: a file the user chose to send stays. Main thread.
class FMBurntFileEraser : public FMBurntMessageFiles {
public:
    static FMBurntFileEraser& shared();

    void erase(const QList<std::shared_ptr<JXMessageObject>>& messages) override;

    // The cache files that are copies of `m`'s file, among `cacheNames` (the
    // names found in the file cache).
    static QStringList copiesOf(const JXMessageObject& m, const QStringList& cacheNames);
};
