#pragma once

#include <QObject>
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
//
// From its first slice to its last a merge is one step of the account's
// store for the others that write conversations: the incoming records wait
// for it (isMerging, afterMerge), as they would for a merge in one turn; the
// screens paint between its slices.
class JXLastChatListMerge {
public:
    // A slice stops after this many entries or kSliceMs of work, whichever
    // comes first: well under a frame's worth of waiting on a loaded machine.
    static constexpr int kSliceEntries = 4000;
    static constexpr int kSliceMs = 25;

    // Merges `entries`, the first slice after `delaySeconds`; `merged` runs
    // after the last slice (never when the merge was dropped).
    static void start(const QVariantList& entries, double delaySeconds, std::function<void()> merged,
                      int sliceEntries = kSliceEntries);

    // A merge has written its first slice and not yet its last.
    static bool isMerging();
    // Runs `then` on the main thread once no merge is under way (on the next
    // turn when none is); skipped when `context` is gone by then.
    static void afterMerge(QObject* context, std::function<void()> then);
};
