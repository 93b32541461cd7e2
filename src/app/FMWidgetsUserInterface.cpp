/*
 * Carries the core's requests out on the toolkit: questions become FMAlert sheets, short notices
 * FMHUD overlays, and a relaunch a detached process followed by a quit. Sheets return at once, and
 * answers come later through completion handlers that hold the caller's callback. The starter,
 * quitter and overlay duration are replaceable members, read at the moment of each call.
 */
#include "app/FMWidgetsUserInterface.h"

#include "foundation/FMLog.h"
#include "ui/kit/FMAlert.h"
#include "ui/kit/FMHUD.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMLastingNotice.h"
#include "foundation/FMDispatch.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>

FMWidgetsUserInterface::FMWidgetsUserInterface()
    : m_starter([](const QString& program, const QStringList& arguments) {
          return QProcess::startDetached(program, arguments);
      }) {}

FMWidgetsUserInterface::~FMWidgetsUserInterface() = default;

// Empty text shows nothing here; alert() makes no such check, as its caller may be waiting for
// `dismissed`.
void FMWidgetsUserInterface::showAlert(const QString& text) {
    if (text.isEmpty()) return;
    FMAlert::defaultAlert()->messageText(text)->show();
}

void FMWidgetsUserInterface::alert(const QString& text, std::function<void()> dismissed) {
    // The button code is ignored: whichever code ends the sheet, `dismissed` runs if it was given.
    FMAlert::defaultAlert()->messageText(text)->completionHandler([dismissed = std::move(dismissed)](qint64) {
        if (dismissed) dismissed();
    });
}

void FMWidgetsUserInterface::confirm(const QString& text, std::function<void()> confirmed) {
    confirmWhileTrue(text, std::move(confirmed));
}

FMUserInterface::Question FMWidgetsUserInterface::confirmWhileTrue(const QString& text,
                                                                   std::function<void()> confirmed) {
    // The returned functions may outlive the sheet, so they hold a QPointer, which turns null when
    // the sheet is deleted.
    QPointer<QMessageBox> sheet = FMAlert::defaultAlert()
                                      ->messageText(text)
                                      ->addButton(FMKit::localized(QStringLiteral("取消")))
                                      ->completionHandler([confirmed = std::move(confirmed)](qint64 code) {
                                          // Only kFirstButton confirms; any other code ends the
                                          // question without a callback.
                                          if (code == FMAlert::kFirstButton && confirmed) confirmed();
                                      });
    return {[sheet] { return sheet && sheet->isVisible(); },
            [sheet] {
                if (sheet) FMAlert::withdraw(sheet);
            }};
}

void FMWidgetsUserInterface::relaunch() {
    // The first argument is the program itself, which the starter gets separately.
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (!m_starter(QCoreApplication::applicationFilePath(), arguments))
        qCWarning(lcApp) << "the new instance did not start";
    // Quitting ends the account session (the delegate ends it on the way out).
    if (m_quitter) m_quitter();
    else FMDispatch::mainAsync([] { QCoreApplication::quit(); });
}

void FMWidgetsUserInterface::hudShowError(const QString& text) {
    // Milliseconds become seconds: 2500 gives 2.5, where integer division would give 2.
    FMHUD::showError(text, nullptr, m_overlayMs / 1000.0);
}

void FMWidgetsUserInterface::hudShowSuccess(const QString& text) {
    FMHUD::showSuccess(text, nullptr, m_overlayMs / 1000.0);
}

void FMWidgetsUserInterface::hudShowLoading() { FMHUD::showLoading(); }

void FMWidgetsUserInterface::hudHideLoading() { FMHUD::hideLoading(); }

void FMWidgetsUserInterface::showLastingNotice(const QString& text) { FMLastingNotice::show(text); }

void FMWidgetsUserInterface::hideLastingNotice() { FMLastingNotice::hide(); }

QString FMWidgetsUserInterface::overlayText() const {
    const QList<FMHUD*> shown = FMHUD::shownIn(FMKit::mainWindow());
    return shown.isEmpty() ? QString() : shown.last()->text();
}
