#pragma once

#include <functional>
#include <type_traits>
#include <utility>

class QObject;

// The main thread's event loop is the "main queue".
namespace FMDispatch {
// Runs `fn` later on the main thread, after what is already queued.
void mainAsync(std::function<void()> fn);
// The same, on `context`'s thread, skipped when `context` is gone by then.
void mainAsync(const QObject* context, std::function<void()> fn);
// Runs `fn` on the main thread after `ms` milliseconds of the process clock
// (JXTimerSource::shared()).
void mainAfter(int ms, std::function<void()> fn);
// Runs `fn` on a background thread of the shared pool.
void background(std::function<void()> fn);
bool isMainThread();
// Lets go of `held` on a background thread when called on the main thread
// (at once elsewhere, or without an application): a structure of many
// thousands of parsed entries frees for tens of milliseconds. Only for
// plain values whose last owner this is (no QObject, no main-thread state).
template <class T>
void release(T&& held) {
    static_assert(!std::is_lvalue_reference_v<T>, "handed over, not copied");
    if (!isMainThread()) return;
    background([gone = std::forward<T>(held)]() mutable { [[maybe_unused]] const auto last = std::move(gone); });
}
} // namespace FMDispatch
