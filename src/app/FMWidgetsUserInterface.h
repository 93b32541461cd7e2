#pragma once

#include "foundation/FMUserInterface.h"

#include <QPointer>
#include <QStringList>

class QLabel;
class QWidget;

// What the core asks of the screens, done with Qt Widgets: message boxes for
// alerts and questions (never blocking the event loop), a small overlay label
// for the transient texts and the loading state, and relaunching as a new
// detached process followed by quitting this one.
class FMWidgetsUserInterface : public FMUserInterface {
public:
    FMWidgetsUserInterface();
    ~FMWidgetsUserInterface() override;

    void showAlert(const QString& text) override;
    void alert(const QString& text, std::function<void()> dismissed) override;
    void confirm(const QString& text, std::function<void()> confirmed) override;
    void relaunch() override;
    void hudShowError(const QString& text) override;
    void hudShowSuccess(const QString& text) override;
    void hudShowLoading() override;
    void hudHideLoading() override;

    // How long a transient text stays (ms).
    void setOverlayDuration(int ms) { m_overlayMs = ms; }
    // Relaunching starts this program with these arguments; tests replace
    // the starting (answers whether it started).
    using Starter = std::function<bool(const QString& program, const QStringList& arguments)>;
    void setStarter(Starter starter) { m_starter = std::move(starter); }

    // The overlay's text while shown (empty when hidden).
    QString overlayText() const;

private:
    QWidget* window() const;
    void showOverlay(const QString& text, bool transient);

    QPointer<QLabel> m_overlay;
    int m_overlayMs = 1500;
    Starter m_starter;
};
