#pragma once

#include "foundation/FMUserInterface.h"

#include <QStringList>

// What the core asks of the screens, done with the toolkit: alert sheets
// (FMAlert, window-modal on the main window, plain text, never blocking the
// event loop), the transient overlay (FMHUD: notices and the counted loading
// overlay, callable from any thread), and relaunching as a new detached
// process followed by quitting this one.
class FMWidgetsUserInterface : public FMUserInterface {
public:
    FMWidgetsUserInterface();
    ~FMWidgetsUserInterface() override;

    void showAlert(const QString& text) override;
    void alert(const QString& text, std::function<void()> dismissed) override;
    void confirm(const QString& text, std::function<void()> confirmed) override;
    Question confirmWhileTrue(const QString& text, std::function<void()> confirmed) override;
    void relaunch() override;
    void hudShowError(const QString& text) override;
    void hudShowSuccess(const QString& text) override;
    void hudShowLoading() override;
    void hudHideLoading() override;
    void showLastingNotice(const QString& text) override;
    void hideLastingNotice() override;

    // How long a transient text stays (ms; 0 or less: until clicked).
    void setOverlayDuration(int ms) { m_overlayMs = ms; }
    // Relaunching starts this program with these arguments; tests replace
    // the starting (answers whether it started).
    using Starter = std::function<bool(const QString& program, const QStringList& arguments)>;
    void setStarter(Starter starter) { m_starter = std::move(starter); }
    // How this process ends after starting the new one (the application's
    // quit unless replaced; tests replace it).
    void setQuitter(std::function<void()> quitter) { m_quitter = std::move(quitter); }

    // The text of the topmost overlay shown over the main window (empty when
    // none is shown); the loading overlay answers its accessible name.
    QString overlayText() const;

private:
    int m_overlayMs = 2500;
    Starter m_starter;
    std::function<void()> m_quitter;
};
