#pragma once

#include <QVariantList>

#include <functional>
#include <memory>

// The server's recent-conversation list merged into table "friend" by the
// rules of JXUserObject::updateUserLastChatList, a slice of entries at a
// time: each slice is its own transaction and announces the conversations it
// wrote, and the main loop turns between slices (timers of the process
// clock), so a list of thousands of conversations never holds the thread for
// long and the list fills as it goes. The live-message window
// (JXLastListWindow) stays open until the last slice: a message that arrives
// meanwhile keeps its newer row and gets no sync task. When the account
// session that started the merge ends, the slices left are dropped without
// reaching its database.
class JXLastChatListMerge {
public:
    // Few enough rows that a slice stays well under a frame's worth of
    // waiting on a loaded machine.
    static constexpr int kSliceEntries = 200;

    // Merges `entries`, the first slice after `delaySeconds`; `merged` runs
    // after the last slice (never when the merge was dropped).
    static void start(const QVariantList& entries, double delaySeconds, std::function<void()> merged,
                      int sliceEntries = kSliceEntries);
};
