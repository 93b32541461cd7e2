#include "ui/kit/FMNavigationBar.h"

#include "ui/kit/FMTextField.h"

#include <QEvent>

namespace {
const QColor kTitleGrey(40, 40, 40);
constexpr int kBand = 34;      // height of the buttons and the title
constexpr int kBottom = 5;     // gap below them
constexpr int kGap = 8;

QFont pixelFont(const QFont& base, int size) {
    QFont f = base;
    f.setPixelSize(size);
    return f;
}
} // namespace

// --- Button --------------------------------------------------------------------------

FMNavigationButton::FMNavigationButton(QWidget* parent) : QPushButton(parent) {
    setFlat(true);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

void FMNavigationButton::updateNavButtonConfig() {
    switch (m_style) {
    case Normal:
        setHidden(!hasTitle());
        setEnabled(true);
        break;
    case TitleOnly:
        setHidden(!hasTitle());
        setEnabled(false);
        // The heading is drawn in the normal title colour.
        m_cell.disableTitleColor = m_cell.titleColor;
        break;
    default:
        break;
    }
    m_cell.applyTo(this);
}

void FMNavigationButton::setStyle(quint64 style) {
    if (style == m_style) return;
    if (m_style == Normal && style == TitleOnly) m_cell.disableTitleColor = QColor();
    m_style = style;
    updateNavButtonConfig();
}

void FMNavigationButton::setTitleColor(const QColor& color) {
    if (color == m_cell.titleColor) return;
    m_cell.titleColor = color;
    if (m_style == TitleOnly) m_cell.disableTitleColor = color;
    updateNavButtonConfig();
}

void FMNavigationButton::setDisableTitleColor(const QColor& color) {
    if (color == m_cell.disableTitleColor) return;
    m_cell.disableTitleColor = color;
    updateNavButtonConfig();
}

void FMNavigationButton::setTitle(const QString& title) {
    m_title = title.isNull() ? QStringLiteral("") : title;
    setText(m_title);
    updateNavButtonConfig();
}

void FMNavigationButton::clearTitle() {
    m_title = QString();
    setText(QString());
    updateNavButtonConfig();
}

void FMNavigationButton::showToOnlyTitle(const QString& title) {
    setStyle(TitleOnly);
    setTitle(title);
}

// --- Bar -----------------------------------------------------------------------------

FMNavigationBar::FMNavigationBar(QWidget* parent) : FMView(parent) {
    setBackgroundColor(Qt::white);
}

void FMNavigationBar::initSubViews() {
    FMView::initSubViews();
    m_back = new FMNavigationButton(this);
    m_title = new FMLabel(this);
    m_right = new FMNavigationButton(this);
    m_line = new QWidget(this);
    m_line->setAutoFillBackground(true);
    QPalette line = m_line->palette();
    line.setColor(QPalette::Window, QColor::fromRgbF(0.95, 0.95, 0.95));
    m_line->setPalette(line);
    resetNavigationBar();
}

void FMNavigationBar::resetNavigationBar() {
    if (!isSetUp()) setUp();
    hide();
    m_back->setIcon(FMKit::namedImage(QStringLiteral("officialself.accounts_return")));
    m_back->setIconSize(QSize(15, 15));
    m_back->setFont(pixelFont(m_back->font(), 15));
    m_back->setTitle(QStringLiteral(""));
    m_back->setTitleColor(kTitleGrey);

    m_title->setAlignment(Qt::AlignCenter);
    m_title->setFont(pixelFont(m_title->font(), 16));
    m_title->setTextColor(kTitleGrey);
    m_title->setText(QStringLiteral(""));

    m_right->setIcon(QIcon());
    m_right->setFont(pixelFont(m_right->font(), 15));
    m_right->setTitle(QStringLiteral(""));
    m_right->setTitleColor(kTitleGrey);
    // Setting titles shows a titled button, so the hiding comes last.
    m_back->hide();
    m_right->hide();
    layoutBar();
}

void FMNavigationBar::setVisible(bool visible) {
    const bool wasHidden = isHidden();
    FMView::setVisible(visible);
    if (wasHidden != isHidden()) Q_EMIT hiddenChanged(isHidden());
}

bool FMNavigationBar::event(QEvent* e) {
    // A button's new title or image asks for a new layout.
    if (e->type() == QEvent::LayoutRequest) layoutBar();
    return FMView::event(e);
}

void FMNavigationBar::resizeEvent(QResizeEvent* e) {
    FMView::resizeEvent(e);
    layoutBar();
}

void FMNavigationBar::layoutBar() {
    if (!m_back) return;
    const int top = height() - kBottom - kBand;
    const int backWidth = std::max(kBand, m_back->sizeHint().width());
    m_back->setGeometry(10, top, backWidth, kBand);
    const int rightWidth = std::max(kBand, m_right->sizeHint().width());
    m_right->setGeometry(width() - kGap - rightWidth, top, rightWidth, kBand);
    // Centred in the bar, kept clear of both buttons.
    const int room = std::max(0, std::min(width() / 2 - (10 + backWidth + kGap), width() / 2 - (rightWidth + 2 * kGap)));
    const int titleWidth = 2 * room;
    m_title->setGeometry((width() - titleWidth) / 2, top, titleWidth, kBand);
    m_line->setGeometry(0, height() - 1, width(), 1);
}
