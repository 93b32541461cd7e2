#pragma once

#include <functional>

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
} // namespace FMDispatch
