#pragma once

#include <QPointer>
#include <QSet>
#include <QWidget>

#include "ui/kit/FMView.h"

// Base of the secondary windows: titled and closable, light grey, shown
// centred. A shown window is held by the window keeper until it is closed, so
// a screen may make one with `new`, show it and forget it. The keeper deletes
// a window that leaves it only when it has WA_DeleteOnClose: on by default
// for a window without a parent, off for one with a parent and for panels;
// an owner that keeps a window for reuse turns it off.
class FMWindow : public QWidget {
    Q_OBJECT
public:
    explicit FMWindow(QWidget* parent = nullptr);

    // Builds the window (initSubViews, then bindActions) right after the
    // subclass's constructor; plain `new` builds when first polished.
    template <class T, class... Args>
    static T* make(Args&&... args) {
        T* window = new T(std::forward<Args>(args)...);
        window->setUp();
        return window;
    }
    void setUp();
    bool isSetUp() const { return m_setUp; }

    // A base window showing the controller's view.
    static FMWindow* initWithViewController(FMViewController* controller);

    FMViewController* rootViewController() const { return m_root; }
    void setRootViewController(FMViewController* controller); // owned
    QWidget* contentView() const { return m_content; }

    // Closes the window as soon as it stops being the active window.
    bool isCloseInResignKey = false;

    // The account this window serves (none: it serves no account). It closes
    // when that session ends, and answers null from then on.
    FMAccountSession* session() const;
    void setSession(FMAccountSession* session);

    // Registers with the keeper, shows, activates and centres (every call).
    virtual void showWindow();
    // In full screen only leaves full screen; else leaves the keeper and closes.
    virtual void closeWindow();

protected:
    virtual void initSubViews();
    virtual void bindActions() {}
    // Whether the window closes now that it stopped being the active window:
    // isCloseInResignKey, unless a subclass holds it open for a while.
    virtual bool closesInResignKey() const { return isCloseInResignKey; }
    // Escape pressed where nothing inside the window took it: closes the
    // window, unless a subclass gives Escape a step of its own first.
    virtual void escapeAction() { closeWindow(); }

    bool event(QEvent* e) override;
    // Escape and Ctrl+W close every window (Ctrl+W at once, Escape through
    // escapeAction); keys a control inside took never get here (a web
    // page's view hands back those its page left unused, and its window
    // takes Ctrl+W before the page).
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

    QColor m_background;

private:
    bool m_setUp = false;
    bool m_closing = false;
    bool m_inCloseEvent = false;
    bool m_closeAccepted = false;
    QPointer<FMViewController> m_root;
    QWidget* m_content = nullptr;
    QPointer<QObject> m_session; // an FMAccountSession
    QMetaObject::Connection m_sessionEnding;
};

// The window keeper: holds every shown window and panel until it closes.
class FMNavigationWindowManager {
public:
    static FMNavigationWindowManager* sharedInstance();

    const QSet<QWidget*>& windowSet() const { return m_windows; }
    bool contains(QWidget* window) const { return m_windows.contains(window); }
    // Adds once; a window already there stays one entry.
    void pushWindow(QWidget* window);
    // Removes when there; a window with WA_DeleteOnClose is then deleted.
    void popWindow(QWidget* window);

private:
    FMNavigationWindowManager() = default;
    QSet<QWidget*> m_windows;
};
