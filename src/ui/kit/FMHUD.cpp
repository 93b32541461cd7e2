#include "ui/kit/FMHUD.h"

#include "foundation/FMDispatch.h"
#include "ui/kit/FMAlert.h"
#include "ui/kit/FMImageView.h"
#include "ui/kit/FMTextField.h"
#include "ui/kit/FMTheme.h"

#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace {

constexpr int kPart = 50;   // animation and icon side
constexpr int kMargin = 15; // box padding

// A looping arc, turning while it is shown.
class LoadingAnimation : public QWidget {
public:
    explicit LoadingAnimation(QWidget* parent) : QWidget(parent) {
        m_timer.setInterval(50);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 30) % 360;
            update();
        });
    }

protected:
    void showEvent(QShowEvent*) override { m_timer.start(); }
    void hideEvent(QHideEvent*) override { m_timer.stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(FMTheme::color(FMTheme::Color::OnShade), 4, Qt::SolidLine, Qt::RoundCap));
        const QRectF r = QRectF(rect()).adjusted(8, 8, -8, -8);
        p.drawArc(r, -m_angle * 16, 270 * 16);
    }

private:
    QTimer m_timer;
    int m_angle = 0;
};

// Main thread state of the loading overlay.
QPointer<FMHUD>& sharedSlot() {
    static QPointer<FMHUD> hud;
    return hud;
}
int& loadingRequests() {
    static int count = 0;
    return count;
}

// The window the person works in. An alert is none: a notice over it would
// hide its words and be cut to its size, and whether an alert that came
// with the notice's cause is active yet is only an order of events; the
// window the alert sits on takes the notice.
QWidget* targetFor(QWidget* view) {
    if (view) return view;
    QWidget* active = FMKit::activeWindow();
    if (!qobject_cast<QMessageBox*>(active)) return active;
    QWidget* under = active->parentWidget() ? active->parentWidget()->window() : FMKit::mainWindow();
    return under && !qobject_cast<QMessageBox*>(under) ? under : active;
}

// An overlay over no view (the loading overlay between uses, a notice not
// yet shown) has no parent to end it: those left when the application ends
// go with it, while its widgets still exist.
void endLeftOverlaysWithTheApplication() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    qAddPostRoutine([] {
        registered = false;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* hud = qobject_cast<FMHUD*>(window)) delete hud;
    });
}

} // namespace

// --- Box -----------------------------------------------------------------------------

FMHUDView::FMHUDView(QWidget* parent) : FMView(parent) {}

void FMHUDView::initSubViews() {
    FMView::initSubViews();
    m_animation = new LoadingAnimation(this);
    m_icon = new FMImageView(this);
    m_icon->setImageMode(FMImageView::AspectFit);
    m_icon->setImage(FMKit::namedImage(QStringLiteral("FMHUD_Success")));
    m_icon->hide();
    m_label = new FMLabel(this);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setWordWrap(true);
    m_label->setTextColor(FMTheme::color(FMTheme::Color::OnShade));
    m_label->setFont(FMTheme::font(FMTheme::Font::Large));
    m_label->hide();
    setAttribute(Qt::WA_TranslucentBackground);
}

void FMHUDView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), 5, 5);
    p.fillPath(box, FMTheme::color(FMTheme::Color::Shade));
}

namespace {

// The label's text cut ("…") to the longest start that fits `height` at `width`.
void cutToHeight(FMLabel* label, int width, int height) {
    const QString whole = label->text();
    const auto fits = [&](qsizetype n) {
        label->setText(n == whole.size() ? whole : whole.left(n) + QChar(0x2026));
        return label->heightForWidth(width) <= height;
    };
    if (fits(whole.size())) return;
    qsizetype low = 0, high = whole.size(); // fits(low), not fits(high)
    while (high - low > 1) {
        const qsizetype mid = (low + high) / 2;
        (fits(mid) ? low : high) = mid;
    }
    if (low > 0 && whole.at(low - 1).isHighSurrogate()) --low; // never half a character
    fits(low);
}

} // namespace

void FMHUDView::updateHUDView(int maxWidth, int maxHeight) {
    if (!isSetUp()) setUp();
    const bool animation = m_style & Animation;
    const bool icon = (m_style & Icon) && !animation; // never both
    const bool text = m_style & Text;
    m_animation->setVisible(animation);
    m_icon->setVisible(icon);
    m_label->setVisible(text);

    const bool part = animation || icon;
    int width = part ? kPart + 2 * kMargin : 0;
    int height = part ? kMargin + kPart : 0;
    QSize label;
    if (text) {
        const int maxText = std::max(kPart + 20, maxWidth - 2 * kMargin);
        const int natural = m_label->fontMetrics().horizontalAdvance(m_label->text()) + 2;
        const int textWidth = std::max(std::min(natural, maxText), part ? kPart + 20 : 0);
        const int room = maxHeight - height - (animation ? 5 : icon ? 10 : kMargin) - kMargin;
        cutToHeight(m_label, textWidth, std::max(room, m_label->fontMetrics().lineSpacing()));
        label = QSize(textWidth, m_label->heightForWidth(textWidth));
        if (label.height() < 0) label.setHeight(m_label->sizeHint().height());
        width = std::max(width, textWidth + 2 * kMargin);
        height += (animation ? 5 : icon ? 10 : kMargin) + label.height();
    }
    height += kMargin;
    resize(width, height);
    if (part) (animation ? m_animation : static_cast<QWidget*>(m_icon))->setGeometry((width - kPart) / 2, kMargin, kPart, kPart);
    if (text) m_label->setGeometry((width - label.width()) / 2, height - kMargin - label.height(), label.width(), label.height());
}

// --- Overlay -------------------------------------------------------------------------

FMHUD::FMHUD(bool notice) : m_notice(notice) {
    endLeftOverlaysWithTheApplication();
    m_box = FMView::make<FMHUDView>(this);
    setAttribute(Qt::WA_NoSystemBackground);
    hide();
}

FMHUD* FMHUD::shared() {
    if (!sharedSlot()) sharedSlot() = new FMHUD(false);
    return sharedSlot();
}

int FMHUD::loadingCount() { return loadingRequests(); }

QList<FMHUD*> FMHUD::shownIn(QWidget* view) {
    QList<FMHUD*> list;
    if (!view) return list;
    for (QObject* child : view->children())
        if (auto* hud = qobject_cast<FMHUD*>(child); hud && !hud->isHidden()) list.append(hud);
    return list;
}

QString FMHUD::text() const {
    if (m_box->textLabel()->isHidden()) return m_box->accessibleName();
    return m_box->textLabel()->text();
}

void FMHUD::showLoading(const QString& text, QWidget* view) {
    QPointer<QWidget> given(view);
    const bool hadView = view != nullptr;
    FMDispatch::mainAsync([text, given, hadView] {
        if (hadView && !given) return; // the view went before we got here
        FMHUD* hud = shared();
        ++loadingRequests();
        const bool withText = !text.isNull();
        hud->m_box->setStyle(withText ? FMHUDView::Animation | FMHUDView::Text : FMHUDView::Animation);
        const QString shown = FMAlert::shownText(text);
        if (withText) hud->m_box->textLabel()->setText(shown);
        static const QString loadingName = FMKit::localized(QStringLiteral("加载中..."));
        const QString name = withText ? shown : loadingName;
        if (hud->m_box->accessibleName() != name) hud->m_box->setAccessibleName(name);
        hud->m_showView = targetFor(given);
        hud->restartLoadingWait();
    });
}

void FMHUD::hideLoading() {
    FMDispatch::mainAsync([] {
        if (loadingRequests() > 0) --loadingRequests();
        if (loadingRequests() > 0) return; // another request still runs
        if (FMHUD* hud = sharedSlot()) hud->hideHUD();
    });
}

void FMHUD::notice(const char* icon, quint64 style, const QString& text, bool hasText, QWidget* view, double afterHide) {
    QPointer<QWidget> given(view);
    const bool hadView = view != nullptr;
    const QString iconName = icon ? QString::fromLatin1(icon) : QString();
    FMDispatch::mainAsync([iconName, style, text, hasText, given, hadView, afterHide] {
        if (hadView && !given) return;
        auto* hud = new FMHUD(true);
        if (!iconName.isEmpty()) hud->m_box->iconImgView()->setImage(FMKit::namedImage(iconName));
        hud->m_box->setStyle(style);
        if (hasText) hud->m_box->textLabel()->setText(FMAlert::shownText(text));
        hud->m_showView = targetFor(given);
        if (!hud->m_showView) {
            delete hud;
            return;
        }
        hud->delayShow(0, afterHide);
    });
}

void FMHUD::showText(const QString& text, QWidget* view, double afterHide) {
    if (text.isEmpty()) return; // decided on the caller's thread
    notice(nullptr, FMHUDView::Text, text, true, view, afterHide);
}

void FMHUD::showSuccess(const QString& text, QWidget* view, double afterHide) {
    const bool hasText = !text.isNull();
    notice("FMHUD_Success", hasText ? FMHUDView::Icon | FMHUDView::Text : FMHUDView::Icon, text, hasText, view, afterHide);
}

void FMHUD::showError(const QString& text, QWidget* view, double afterHide) {
    const bool hasText = !text.isNull();
    notice("FMHUD_Error", hasText ? FMHUDView::Icon | FMHUDView::Text : FMHUDView::Icon, text, hasText, view, afterHide);
}

void FMHUD::delayShow(double show, double hide) {
    m_show.start(show, [this] { showHUD(); });
    // A hide time not after the show keeps the overlay until it is clicked.
    if (hide > show) m_hide.start(hide, [this] { hideHUD(); });
}

void FMHUD::showHUD() {
    QWidget* target = m_showView ? m_showView.data() : targetFor(nullptr);
    if (!target) return;
    // A visible overlay in the same view is left as it is.
    if (parentWidget() == target && !isHidden()) return;
    m_box->updateHUDView(target->width() - 2 * FMHUDView::kWindowMargin,
                         target->height() - 2 * FMHUDView::kWindowMargin);
    setParent(target);
    setGeometry(target->rect());
    centreBox();
    show();
    raise();
}

void FMHUD::restartLoadingWait() {
    // Requests come in bursts: one timer follows a moving deadline instead
    // of a new timer per request.
    m_loadingWanted = true;
    m_loadingDue = FMKit::clock().now() + kLoadingDelay;
    if (!m_show.isPending()) m_show.start(kLoadingDelay, [this] { loadingWaitEnded(); });
}

void FMHUD::loadingWaitEnded() {
    if (!m_loadingWanted) return;
    const double left = m_loadingDue - FMKit::clock().now();
    if (left > 1e-6) {
        m_show.start(left, [this] { loadingWaitEnded(); });
        return;
    }
    showHUD();
}

void FMHUD::hideHUD() {
    m_loadingWanted = false;
    // The loading wait's timer may run out on its own; it shows nothing now.
    if (this != sharedSlot()) m_show.cancel();
    m_hide.cancel();
    if (!isHidden()) hide();
    if (this == sharedSlot()) {
        // A click ends the loading overlay whatever the number of requests.
        loadingRequests() = 0;
        if (parentWidget()) setParent(nullptr);
        return;
    }
    // A notice ends with its hiding.
    if (m_notice) deleteLater();
}

void FMHUD::mousePressEvent(QMouseEvent* e) {
    e->accept();
    hideHUD();
}

void FMHUD::mouseReleaseEvent(QMouseEvent* e) { e->accept(); }

void FMHUD::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    centreBox();
}

void FMHUD::centreBox() {
    m_box->move((width() - m_box->width()) / 2, (height() - m_box->height()) / 2);
}
