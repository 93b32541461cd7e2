/*
 * Stands in for the screens by logging: alerts, questions and overlay texts are cut to 200
 * characters, and the loading overlay and the lasting notice do nothing. The callbacks passed to
 * the base alert and confirm are dropped, so nothing waits for an answer here.
 */
#include "foundation/FMUserInterface.h"

#include "foundation/FMLog.h"

void FMUserInterface::showAlert(const QString& text) {
    qCInfo(lcFoundation).noquote() << "alert (no screen):" << text.left(200);
}
void FMUserInterface::alert(const QString& text, std::function<void()>) { showAlert(text); }
void FMUserInterface::confirm(const QString& text, std::function<void()>) { showAlert(text); }
FMUserInterface::Question FMUserInterface::confirmWhileTrue(const QString& text, std::function<void()> confirmed) {
    confirm(text, std::move(confirmed));
    return {};
}
void FMUserInterface::relaunch() { qCInfo(lcFoundation) << "relaunch requested (no application)"; }
void FMUserInterface::hudShowError(const QString& text) { showAlert(text); }
void FMUserInterface::hudShowSuccess(const QString& text) {
    qCInfo(lcFoundation).noquote() << "overlay (no screen):" << text.left(200);
}
void FMUserInterface::hudShowLoading() {}
void FMUserInterface::hudHideLoading() {}
void FMUserInterface::showLastingNotice(const QString&) {}
void FMUserInterface::hideLastingNotice() {}

// The relaunch depends on the installed alert running its callback, which holds a bare `this`: the
// implementation must outlive the alert.
void FMUserInterface::alertAndRelaunch(const QString& text) {
    alert(text, [this] { relaunch(); });
}

FMUserInterface& FMUserInterface::fallback() {
    static FMUserInterface quiet;
    return quiet;
}
