#include "app/FMWidgetsUserInterface.h"

#include "foundation/FMLog.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>

namespace {

QMessageBox* makeBox(QWidget* parent, const QString& text, QMessageBox::StandardButtons buttons) {
    auto* box = new QMessageBox(QMessageBox::NoIcon, QCoreApplication::applicationName(), text, buttons, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    return box;
}

} // namespace

FMWidgetsUserInterface::FMWidgetsUserInterface()
    : m_starter([](const QString& program, const QStringList& arguments) {
          return QProcess::startDetached(program, arguments);
      }) {}

FMWidgetsUserInterface::~FMWidgetsUserInterface() { delete m_overlay.data(); }

QWidget* FMWidgetsUserInterface::window() const { return QApplication::activeWindow(); }

void FMWidgetsUserInterface::showAlert(const QString& text) {
    if (text.isEmpty()) return;
    makeBox(window(), text, QMessageBox::Ok)->open();
}

void FMWidgetsUserInterface::alert(const QString& text, std::function<void()> dismissed) {
    QMessageBox* box = makeBox(window(), text, QMessageBox::Ok);
    QObject::connect(box, &QMessageBox::finished, box, [dismissed = std::move(dismissed)](int) {
        if (dismissed) dismissed();
    });
    box->open();
}

void FMWidgetsUserInterface::confirm(const QString& text, std::function<void()> confirmed) {
    QMessageBox* box = makeBox(window(), text, QMessageBox::Ok | QMessageBox::Cancel);
    QObject::connect(box, &QMessageBox::finished, box, [box, confirmed = std::move(confirmed)](int) {
        if (box->clickedButton() == box->button(QMessageBox::Ok) && confirmed) confirmed();
    });
    box->open();
}

void FMWidgetsUserInterface::relaunch() {
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (!m_starter(QCoreApplication::applicationFilePath(), arguments))
        qCWarning(lcApp) << "the new instance did not start";
    // Quitting ends the account session (the delegate ends it on the way out).
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
}

void FMWidgetsUserInterface::showOverlay(const QString& text, bool transient) {
    if (!m_overlay) {
        m_overlay = new QLabel;
        m_overlay->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
        m_overlay->setAlignment(Qt::AlignCenter);
        m_overlay->setMargin(16);
    }
    m_overlay->setText(text);
    m_overlay->adjustSize();
    if (QWidget* w = window())
        m_overlay->move(w->geometry().center() - m_overlay->rect().center());
    m_overlay->show();
    if (!transient) return;
    QPointer<QLabel> shown = m_overlay;
    QTimer::singleShot(m_overlayMs, m_overlay.data(), [shown, text] {
        if (shown && shown->text() == text) shown->hide();
    });
}

void FMWidgetsUserInterface::hudShowError(const QString& text) { showOverlay(text, true); }
void FMWidgetsUserInterface::hudShowSuccess(const QString& text) { showOverlay(text, true); }
void FMWidgetsUserInterface::hudShowLoading() { showOverlay(QStringLiteral("…"), false); }

void FMWidgetsUserInterface::hudHideLoading() {
    if (m_overlay) m_overlay->hide();
}

QString FMWidgetsUserInterface::overlayText() const {
    return m_overlay && m_overlay->isVisible() ? m_overlay->text() : QString();
}
