#pragma once

#include <functional>

// "After this commit" for what the foundation carries on the store's behalf
// (the typed changes, the named notifications) and for the layers that
// cannot hold the store: the store, a layer above, installs how a step
// follows the calling thread's open transaction (FDBDatabase::whenKept).
namespace FMAfterCommit {

// Takes `step` (moving it out) to run once the calling thread's open
// transaction has committed, dropped when it is rolled back; answers false,
// leaving `step` as it was, when that thread holds no transaction.
using Hook = bool (*)(std::function<void()>& step);
void install(Hook hook);

// Runs `step` at once outside a transaction; inside one, once it has
// committed, and never when it is rolled back.
void run(std::function<void()> step);

} // namespace FMAfterCommit
