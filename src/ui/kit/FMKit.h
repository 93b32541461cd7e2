#pragma once

#include "im/JXTimerSource.h"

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

// The clock of the toolkit's delays (overlay, empty state, navigation).
// Main thread only. The system source unless a test installs its own.
JXTimerSource& clock();
void setClock(std::shared_ptr<JXTimerSource> source); // null: the system source

// A named image of the application; drawn by the toolkit where it has no
// artwork file; null for unknown names.
QPixmap namedImage(const QString& name);

// A user-visible text through the constants database (the key when missing).
QString localized(const QString& key);

// Installs a clock (or a main window) for a scope and puts back the previous.
class ScopedClock {
public:
    explicit ScopedClock(std::shared_ptr<JXTimerSource> source);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    std::shared_ptr<JXTimerSource> m_previous;
};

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
