#pragma once

#include <QVariantList>

#include <functional>

// The server's recent-conversation list merged into table "friend" by the
// rules of JXUserObject::updateUserLastChatList, a slice of entries at a
// time: each slice is its own transaction and announces the conversations it
// wrote, and the main loop turns between slices, so a list of thousands of
// conversations never holds the thread for long and the list fills as it
// goes. The live-message window (JXLastListWindow) stays open until the last
// slice: a message that arrives meanwhile keeps its newer row and gets no
// sync task.
//
// The merge is a job of the account's write lane (FDBDatabase::writeLane),
// after the other long writes queued before it. The incoming records come
// between its slices: each part reads the rows it merges as it starts, and
// a row with a newer message keeps it. It is the job of the account session
// that started it: when that ends, the merge ends too, waiting or under
// way, without reaching its database.
class JXLastChatListMerge {
public:
    // A slice stops after this many entries or when the turn is spent,
    // whichever comes first.
    static constexpr int kSliceEntries = 4000;

    // Merges `entries`, the first slice after `delaySeconds` (of the process
    // clock); `merged` runs after the last slice (never when the merge was
    // dropped).
    static void start(const QVariantList& entries, double delaySeconds, std::function<void()> merged,
                      int sliceEntries = kSliceEntries);
};
