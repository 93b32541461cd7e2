#include "ui/kit/FMWindow.h"

#include "session/FMSessionGuard.h"
#include "ui/kit/FMTheme.h"
#include "ui/kit/FMView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// The active window is one of `window`'s own (an alert about it sits on
// it): the window stays while it asks.
bool isOwnSheetActive(const QWidget* window) {
    for (QWidget* w = QApplication::activeWindow(); w; w = w->parentWidget())
        if (w == window) return true;
    return false;
}

} // namespace

FMWindow::FMWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    m_background = FMTheme::color(FMTheme::Color::WindowBackground);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    // Shown and forgotten: a window without a parent goes when it closes. An
    // owner that keeps one for reuse clears the attribute.
    setAttribute(Qt::WA_DeleteOnClose, parent == nullptr);
    m_content = new QWidget(this);
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(m_content);
}

void FMWindow::setUp() {
    if (m_setUp) return;
    m_setUp = true;
    initSubViews();
    bindActions();
}

FMWindow* FMWindow::initWithViewController(FMViewController* controller) {
    auto* window = new FMWindow;
    // The controller is stored before the window builds, so its view fills it.
    window->setRootViewController(controller);
    window->setUp();
    return window;
}

void FMWindow::setRootViewController(FMViewController* controller) {
    m_root = controller;
    if (controller) controller->setParent(this);
}

FMAccountSession* FMWindow::session() const {
    return FMSessionGuard::running(static_cast<FMAccountSession*>(m_session.data()));
}

void FMWindow::setSession(FMAccountSession* session) {
    disconnect(m_sessionEnding);
    m_session = session;
    if (!session) return;
    m_sessionEnding = connect(session, &FMAccountSession::ending, this, [this] {
        // Closed even in full screen: nothing of the account stays open.
        if (isFullScreen()) showNormal();
        closeWindow();
    });
}

void FMWindow::initSubViews() {
    if (m_root) {
        auto* fill = new QVBoxLayout(m_content);
        fill->setContentsMargins(0, 0, 0, 0);
        fill->addWidget(m_root->view());
        m_root->view()->show();
    }
}

bool FMWindow::event(QEvent* e) {
    if (e->type() == QEvent::Polish) setUp();
    if (e->type() == QEvent::WindowDeactivate && closesInResignKey() && isVisible() && !isOwnSheetActive(this))
        closeWindow();
    return QWidget::event(e);
}

void FMWindow::keyPressEvent(QKeyEvent* e) {
    const Qt::KeyboardModifiers modifiers = e->modifiers() & ~Qt::KeypadModifier;
    if (e->key() == Qt::Key_Escape && modifiers == Qt::NoModifier) return escapeAction();
    if ((e->key() == Qt::Key_W && modifiers == Qt::ControlModifier) || e->matches(QKeySequence::Close))
        return closeWindow();
    QWidget::keyPressEvent(e);
}

void FMWindow::resizeEvent(QResizeEvent* e) { QWidget::resizeEvent(e); }

void FMWindow::paintEvent(QPaintEvent* e) {
    if (m_background.isValid() && m_background.alpha() > 0) {
        QPainter p(this);
        p.fillRect(rect(), m_background);
    }
    QWidget::paintEvent(e);
}

void FMWindow::showWindow() {
    setUp();
    FMNavigationWindowManager::sharedInstance()->pushWindow(this);
    if (QWidget* top = window(); top == this) {
        show();
        raise();
        activateWindow();
    }
    if (QScreen* s = screen()) {
        const QRect area = s->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

void FMWindow::closeWindow() {
    if (isFullScreen()) {
        showNormal();
        return;
    }
    FMNavigationWindowManager::sharedInstance()->popWindow(this);
    if (m_inCloseEvent) {
        m_closeAccepted = true;
        return;
    }
    m_closing = true;
    close();
    m_closing = false;
}

void FMWindow::closeEvent(QCloseEvent* e) {
    if (m_closing) return e->accept();
    // The title bar's close runs the window's own close operation, so a
    // subclass sees both paths alike; in full screen it only leaves full screen.
    m_inCloseEvent = true;
    m_closeAccepted = false;
    closeWindow();
    m_inCloseEvent = false;
    if (m_closeAccepted) e->accept();
    else e->ignore();
}

// --- Keeper ------------------------------------------------------------------------

FMNavigationWindowManager* FMNavigationWindowManager::sharedInstance() {
    static FMNavigationWindowManager keeper;
    return &keeper;
}

void FMNavigationWindowManager::pushWindow(QWidget* window) {
    if (!window || m_windows.contains(window)) return;
    m_windows.insert(window);
    // A window deleted by its owner leaves the set with it.
    QObject::connect(window, &QObject::destroyed, window, [this, window] { m_windows.remove(window); },
                     Qt::DirectConnection);
}

void FMNavigationWindowManager::popWindow(QWidget* window) {
    if (!window || !m_windows.remove(window)) return;
    QObject::disconnect(window, &QObject::destroyed, window, nullptr);
    // Deleted only where the window asks for it: one kept for reuse stays.
    if (window->testAttribute(Qt::WA_DeleteOnClose)) window->deleteLater();
}
