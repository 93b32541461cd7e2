#include "ui/kit/FMLastingNotice.h"

#include "ui/kit/FMAlert.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMTheme.h"

#include <QEvent>

QPointer<FMLastingNotice>& FMLastingNotice::instance() {
    static QPointer<FMLastingNotice> notice;
    return notice;
}

FMLastingNotice::FMLastingNotice(QWidget* window) : QLabel(window) {
    setObjectName(QStringLiteral("lastingNotice"));
    // Seen, never in the way: input goes to what lies under it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
    setContentsMargins(10, 6, 10, 6);
    setAutoFillBackground(true);
    QPalette notice = palette();
    notice.setColor(QPalette::Window, FMTheme::color(FMTheme::Color::NegativeSoft));
    notice.setColor(QPalette::WindowText, FMTheme::color(FMTheme::Color::Text));
    setPalette(notice);
    window->installEventFilter(this);
}

FMLastingNotice* FMLastingNotice::shown() {
    FMLastingNotice* n = instance();
    return n && n->isVisible() ? n : nullptr;
}

void FMLastingNotice::show(const QString& text) {
    QWidget* window = FMKit::mainWindow();
    if (!window || text.isEmpty()) return;
    QPointer<FMLastingNotice>& n = instance();
    // The main window may have been replaced (a sign-in after a sign-out).
    if (n && n->parentWidget() != window) delete n.data();
    if (!n) n = new FMLastingNotice(window);
    n->setText(FMAlert::shownText(text));
    n->place();
    n->QLabel::show();
    n->raise();
}

void FMLastingNotice::hide() {
    if (FMLastingNotice* n = instance()) n->QLabel::hide();
}

void FMLastingNotice::place() {
    QWidget* window = parentWidget();
    if (!window) return;
    // A bubble as wide as its words (wrapped past most of the window), at
    // the top of the window: the controls along its edges and the input
    // stay in sight.
    const int widest = std::max(0, window->width() * 3 / 5);
    const QMargins m = contentsMargins();
    const int natural = fontMetrics().horizontalAdvance(text()) + m.left() + m.right() + 2;
    const int width = std::min(natural, widest);
    const int height = std::min(heightForWidth(width), std::max(0, window->height() / 3));
    setGeometry((window->width() - width) / 2, kMargin, width, std::max(height, 0));
}

bool FMLastingNotice::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    if (watched == parentWidget() && event->type() == QEvent::ChildAdded && isVisible()) raise();
    return QLabel::eventFilter(watched, event);
}
