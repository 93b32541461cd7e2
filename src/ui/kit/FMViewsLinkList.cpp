/*
 * Hovering over a marker view shows a strip that names the class chain of the marker's parent. On
 * entry the marker hands the parent to its one strip window, shows it through FMWindow and then
 * sets the strip's own geometry; on leaving it closes the window but keeps it. The label is made
 * on first use, so a view can be set before or after the window is built.
 */
#include "ui/kit/FMViewsLinkList.h"

#include "ui/kit/FMTextField.h"
#include "ui/kit/FMTheme.h"

#include <QScreen>

FMViewsLinkListWindow::FMViewsLinkListWindow(QWidget* parent) : FMWindow(parent) {
    m_background = FMTheme::color(FMTheme::Color::Background);
    // Replaces the titled-window flags set by FMWindow's constructor, so the strip has no title
    // bar.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    isCloseInResignKey = true;
}

FMLabel* FMViewsLinkListWindow::linkLabel() {
    if (!m_label) {
        m_label = new FMLabel(this);
        m_label->setTextFormat(Qt::PlainText);
        m_label->setAutoFillBackground(true);
        QPalette p = FMTheme::withColor(m_label->palette(), QPalette::Window, FMTheme::Color::SearchHighlight);
        m_label->setPalette(FMTheme::withColor(p, QPalette::WindowText, FMTheme::Color::Accent));
        m_label->setFont(FMTheme::font(FMTheme::Font::Body));
    }
    return m_label;
}

void FMViewsLinkListWindow::initSubViews() {
    FMWindow::initSubViews();
    linkLabel()->setGeometry(rect());
}

void FMViewsLinkListWindow::resizeEvent(QResizeEvent* e) {
    FMWindow::resizeEvent(e);
    // Resizing does not create the label; initSubViews gives it its first geometry.
    if (m_label) m_label->setGeometry(rect());
}

QString FMViewsLinkListWindow::chainText(const QWidget* view) {
    QStringList names;
    // Prepending on the way up puts the outermost class first, as in "QWidget->QLabel". A null
    // view gives an empty text.
    for (const QWidget* w = view; w; w = w->parentWidget()) names.prepend(QString::fromLatin1(w->metaObject()->className()));
    return names.join(QStringLiteral("->"));
}

void FMViewsLinkListWindow::setCurrentView(QWidget* view) {
    m_current = view;
    linkLabel()->setText(chainText(view));
}

FMViewsLinkListView::FMViewsLinkListView(QWidget* parent) : FMView(parent) {
    setBackgroundColor(FMTheme::color(FMTheme::Color::SearchHighlight));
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
    // Must follow showWindow(), which centres the window and would otherwise overwrite this
    // position.
    tips->setGeometry(0, 0, width, 20);
    tips->repaint();
}

void FMViewsLinkListView::leaveEvent(QEvent* e) {
    FMView::leaveEvent(e);
    if (m_tips) m_tips->closeWindow();
}
