/*
 * Passes requests for alerts, overlays and a relaunch on to callbacks that are installed at run
 * time. The setters fill one process-wide set of slots, and each calling method looks up its slot
 * and does nothing if it is empty. The slots have no lock.
 */
#include "http/FMAppHooks.h"

namespace {
struct Hooks {
    FMAppHooks::TextHook showAlert;
    FMAppHooks::AlertHook alert;
    FMAppHooks::VoidHook relaunch;
    FMAppHooks::TextHook hudShowError;
    FMAppHooks::VoidHook hudShowLoading;
    FMAppHooks::VoidHook hudHideLoading;
    FMAppHooks::TextHook hudShowSuccess;
};
Hooks& hooks() {
    // Built on first use, so a setter may run during static initialisation.
    static Hooks h;
    return h;
}
} // namespace

void FMAppHooks::setShowAlert(TextHook hook) { hooks().showAlert = std::move(hook); }
void FMAppHooks::setAlert(AlertHook hook) { hooks().alert = std::move(hook); }
void FMAppHooks::setRelaunch(VoidHook hook) { hooks().relaunch = std::move(hook); }
void FMAppHooks::setHudShowError(TextHook hook) { hooks().hudShowError = std::move(hook); }
void FMAppHooks::setHudShowLoading(VoidHook hook) { hooks().hudShowLoading = std::move(hook); }
void FMAppHooks::setHudHideLoading(VoidHook hook) { hooks().hudHideLoading = std::move(hook); }
void FMAppHooks::setHudShowSuccess(TextHook hook) { hooks().hudShowSuccess = std::move(hook); }
void FMAppHooks::reset() { hooks() = Hooks{}; }

void FMAppHooks::showAlert(const QString& text) {
    if (text.isEmpty()) return;
    // Calls a copy, so a hook may replace or reset the slots while it runs.
    if (auto h = hooks().showAlert) h(text);
}

void FMAppHooks::alert(const QString& text, std::function<void()> dismissed) {
    // With no hook installed, dismissed is dropped without being run.
    if (auto h = hooks().alert) h(text, std::move(dismissed));
}

void FMAppHooks::alertAndRelaunch(const QString& text) {
    // The relaunch hook is looked up on dismissal, not when the alert opens.
    alert(text, [] { relaunch(); });
}

void FMAppHooks::relaunch() {
    if (auto h = hooks().relaunch) h();
}

void FMAppHooks::hudShowError(const QString& text) {
    if (auto h = hooks().hudShowError) h(text);
}

void FMAppHooks::hudShowLoading() {
    if (auto h = hooks().hudShowLoading) h();
}

void FMAppHooks::hudHideLoading() {
    if (auto h = hooks().hudHideLoading) h();
}

void FMAppHooks::hudShowSuccess(const QString& text) {
    if (auto h = hooks().hudShowSuccess) h(text);
}
