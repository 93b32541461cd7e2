#pragma once

#include <QString>

#include <functional>

// What the core asks of the screens: alerts, the overlay, relaunching. The
// application shell installs these at launch; until then (and in tests that
// install nothing) the calls do nothing.
class FMAppHooks {
public:
    using TextHook = std::function<void(const QString& text)>;
    // A one-button alert on the main window; `dismissed` runs when the user
    // presses its button (may be empty).
    using AlertHook = std::function<void(const QString& text, std::function<void()> dismissed)>;
    using VoidHook = std::function<void()>;

    // AppDelegate.showAlert: a sheet with the text; called only with a non-empty text.
    static void setShowAlert(TextHook hook);
    // FMAlert.defaultAlert with the text as informative text (empty texts too).
    static void setAlert(AlertHook hook);
    // NSApplication.fm_reboot: start a new instance and end this one.
    static void setRelaunch(VoidHook hook);
    // FMHUD.showError:, FMHUD.showLoading, FMHUD.hideLoading.
    static void setHudShowError(TextHook hook);
    static void setHudShowLoading(VoidHook hook);
    static void setHudHideLoading(VoidHook hook);
    // FMHUD.showSuccess: the success overlay with the text.
    static void setHudShowSuccess(TextHook hook);
    // Drops every hook.
    static void reset();

    static void showAlert(const QString& text);
    static void alert(const QString& text, std::function<void()> dismissed = {});
    // The login has ended: the alert, and the relaunch once it is dismissed.
    static void alertAndRelaunch(const QString& text);
    static void relaunch();
    static void hudShowError(const QString& text);
    static void hudShowLoading();
    static void hudHideLoading();
    static void hudShowSuccess(const QString& text);
};
