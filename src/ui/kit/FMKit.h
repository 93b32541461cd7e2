#pragma once

#include "foundation/JXTimerSource.h"

#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

// Shared pieces of the toolkit: the window sheets and overlays go to, the
// clock behind every delay, named images and localised texts.
namespace FMKit {

// The window alerts are sheets on and overlays cover by default: the one
// registered by the application, else the active window (may be null).
QWidget* mainWindow();
void setMainWindow(QWidget* window);
// The window the user works in: the active window (never a pop-up or a tool
// tip), else the main window. Overlay notices go there by default.
QWidget* activeWindow();

// The clock of the toolkit's delays (overlay, empty state, navigation): the
// process clock (JXTimerSource::shared()), which tests replace with one they
// move by hand. Main thread only.
JXTimerSource& clock();

// A named image of the application at a device pixel ratio (0: the
// application's), sharp on high-density screens: shipped artwork picks
// <name>.svg (when SVG can be read), then <name>@2x.png above ratio 1, then
// <name>.png; the images the toolkit draws itself are drawn at that ratio.
// The pixmap carries the ratio, so its logical size is the same at every
// ratio. Null for unknown names.
QPixmap namedImage(const QString& name, qreal devicePixelRatio = 0);

// A user-visible text through the constants database (the key when missing).
QString localized(const QString& key);

// Installs a main window for a scope and puts back the previous.
class ScopedMainWindow {
public:
    explicit ScopedMainWindow(QWidget* window);
    ~ScopedMainWindow();
    ScopedMainWindow(const ScopedMainWindow&) = delete;
    ScopedMainWindow& operator=(const ScopedMainWindow&) = delete;

private:
    QPointer<QWidget> m_previous;
};

// A restartable one-shot delay on the toolkit's clock: start() cancels the
// pending run; destroying it cancels too.
class Delay {
public:
    Delay() = default;
    ~Delay() { cancel(); }
    Delay(const Delay&) = delete;
    Delay& operator=(const Delay&) = delete;
    void start(double seconds, std::function<void()> action);
    void cancel();
    bool isPending() const { return m_timer && m_timer->isValid(); }

private:
    std::shared_ptr<JXTimerSource::Timer> m_timer;
};

} // namespace FMKit
