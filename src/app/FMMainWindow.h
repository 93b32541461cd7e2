#pragma once

#include <QPointer>
#include <QSize>
#include <QWidget>

#include <functional>

class FMViewController;

// The application's one main window. It shows one screen at a time (the
// login stack, later the main screen), filling the window. The user cannot
// close it: the close button leaves full screen or minimises it, so the
// account stays signed in and reachable from the status item; quitting is
// the explicit Quit (Ctrl+Q or the status item's menu).
class FMMainWindow : public QWidget {
    Q_OBJECT
public:
    explicit FMMainWindow(QWidget* parent = nullptr);
    ~FMMainWindow() override;

    // Replaces what the window shows; the window owns `controller` from now
    // on and lets the previous one go (deleted on a later turn, so a screen
    // that asked for the switch may still finish its call).
    void setContentController(FMViewController* controller);
    FMViewController* contentController() const { return m_content; }

    // Resizes to `size` and centres the window on its screen.
    void setSizeInScreenCenter(const QSize& size);
    void centerOnScreen();

    // Brings the window back from minimised or hidden, raises and activates it.
    void bringToFront();

Q_SIGNALS:
    // Once, after the window's first paint has been handed to the screen.
    void firstPainted();
    // The user asked to quit (Ctrl+Q).
    void quitRequested();

protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // The application is quitting: the window lets itself be closed, or it
    // would refuse the quit.
    bool m_quitting = false;
    QPointer<FMViewController> m_content;
    bool m_paintedOnce = false;
};
