/*
 * Fills the window with one controller's view and swaps it on request, keeping the view's geometry
 * equal to the window's on each resize. A filter on the application object watches events before
 * their receivers get them and sets two flags. The quit event sets m_quitting, which closeEvent
 * reads to tell a real quit from the user's close button. The first paint inside this window sets
 * m_paintedOnce and queues firstPainted.
 */
#include "app/FMMainWindow.h"

#include "ui/kit/FMView.h"
#include "ui/kit/FMViewHelpers.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>

FMMainWindow::FMMainWindow(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QGuiApplication::applicationDisplayName());
    // An accepted close only hides the window; its owner deletes it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* quit = new QAction(this);
    quit->setShortcut(QKeySequence::Quit);
    quit->setShortcutContext(Qt::ApplicationShortcut);
    connect(quit, &QAction::triggered, this, &FMMainWindow::quitRequested);
    addAction(quit);
    // Quitting closes every window first and stops when one refuses.
    QCoreApplication::instance()->installEventFilter(this);
}

bool FMMainWindow::eventFilter(QObject* watched, QEvent* e) {
    if (watched == QCoreApplication::instance() && e->type() == QEvent::Quit) m_quitting = true;
    // A child's paint counts too, as long as it belongs to this window. Testing m_paintedOnce
    // first keeps the filter cheap afterwards.
    if (!m_paintedOnce && e->type() == QEvent::Paint && watched->isWidgetType()
        && static_cast<QWidget*>(watched)->window() == this) {
        m_paintedOnce = true;
        // Queued: the whole window is painted and flushed in this turn.
        QMetaObject::invokeMethod(this, &FMMainWindow::firstPainted, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, e);
}

FMMainWindow::~FMMainWindow() {
    // The screen's view is a child of the window; the controller goes with it.
    delete m_content.data();
}

void FMMainWindow::setContentController(FMViewController* controller) {
    if (controller == m_content) return;
    // m_content is a QPointer: a controller already deleted elsewhere reads as null and is
    // skipped.
    if (FMViewController* old = m_content) {
        if (QWidget* v = old->isViewLoaded() ? old->view() : nullptr) {
            v->hide();
            v->setParent(nullptr);
        }
        old->deleteLater();
    }
    m_content = controller;
    if (!controller) return;
    QWidget* v = controller->view();
    v->setParent(this);
    v->setGeometry(rect());
    v->show();
}

void FMMainWindow::centerOnScreen() { FMViewHelpers::moveToScreenCenter(this); }

void FMMainWindow::setSizeInScreenCenter(const QSize& size) { FMViewHelpers::setWindowSizeInScreenCenter(this, size); }

void FMMainWindow::bringToFront() {
    // Only the minimised bit is cleared, so a maximised or full-screen window comes back as it
    // was.
    if (isMinimized()) setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    if (!isVisible()) show();
    raise();
    activateWindow();
}

void FMMainWindow::closeEvent(QCloseEvent* e) {
    if (m_quitting) {
        e->accept();
        return;
    }
    // Closing would leave the signed-in account without a window.
    e->ignore();
    // From full screen it takes two closes to minimise: the first only leaves full screen.
    if (windowState() & Qt::WindowFullScreen) setWindowState(windowState() & ~Qt::WindowFullScreen);
    else showMinimized();
}

void FMMainWindow::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (m_content && m_content->isViewLoaded()) m_content->view()->setGeometry(rect());
}
