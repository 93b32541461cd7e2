#include "ui/kit/FMViewsLinkList.h"

#include "ui/kit/FMTextField.h"

#include <QScreen>

FMViewsLinkListWindow::FMViewsLinkListWindow(QWidget* parent) : FMWindow(parent) {
    m_background = Qt::white;
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    isCloseInResignKey = true;
}

FMLabel* FMViewsLinkListWindow::linkLabel() {
    if (!m_label) {
        m_label = new FMLabel(this);
        m_label->setTextFormat(Qt::PlainText);
        m_label->setAutoFillBackground(false);
        m_label->setStyleSheet(QStringLiteral("background: rgba(255,255,0,77); border: 1px solid yellow; color: blue;"));
        QFont f = m_label->font();
        f.setPixelSize(13);
        m_label->setFont(f);
    }
    return m_label;
}

void FMViewsLinkListWindow::initSubViews() {
    FMWindow::initSubViews();
    linkLabel()->setGeometry(rect());
}

void FMViewsLinkListWindow::resizeEvent(QResizeEvent* e) {
    FMWindow::resizeEvent(e);
    if (m_label) m_label->setGeometry(rect());
}

QString FMViewsLinkListWindow::chainText(const QWidget* view) {
    QStringList names;
    for (const QWidget* w = view; w; w = w->parentWidget()) names.prepend(QString::fromLatin1(w->metaObject()->className()));
    return names.join(QStringLiteral("->"));
}

void FMViewsLinkListWindow::setCurrentView(QWidget* view) {
    m_current = view;
    linkLabel()->setText(chainText(view));
}

FMViewsLinkListView::FMViewsLinkListView(QWidget* parent) : FMView(parent) {
    setBackgroundColor(QColor(255, 255, 0, 77));
    setAttribute(Qt::WA_Hover);
}

FMViewsLinkListWindow* FMViewsLinkListView::tipsWindow() {
    // Kept by the marker: closing only hides it until the next visit.
    if (!m_tips) m_tips = FMWindow::make<FMViewsLinkListWindow>(this);
    return m_tips;
}

void FMViewsLinkListView::enterEvent(QEnterEvent* e) {
    FMView::enterEvent(e);
    QWidget* super = parentWidget();
    if (!super) return;
    FMViewsLinkListWindow* tips = tipsWindow();
    tips->setCurrentView(super);
    tips->showWindow();
    QWidget* main = FMKit::mainWindow();
    QScreen* s = main ? main->screen() : nullptr;
    const int width = s ? s->availableGeometry().width() : 0;
    tips->setGeometry(0, 0, width, 20);
    tips->repaint();
}

void FMViewsLinkListView::leaveEvent(QEvent* e) {
    FMView::leaveEvent(e);
    if (m_tips) m_tips->closeWindow();
}
