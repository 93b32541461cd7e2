/*
 * Resolves which icon and text an empty-state placeholder shows and places them as one block. Each
 * setter stores its value and calls updateNoDataView, which builds the children if needed, hands
 * them the resolved picture and text, and lays them out again. A custom picture or text wins over
 * the style's table row, so clearing it brings the row back. A resize repeats just the layout.
 */
#include "ui/kit/FMNoDataView.h"
#include "ui/kit/FMTheme.h"

#include "ui/kit/FMImageView.h"

#include <QLabel>

namespace {

struct StyleEntry {
    const char* icon;
    const char* text;
};

// Indexed by style; anything past the end shows style 0.
const StyleEntry kStyles[] = {
    {"nodata_nodata", "暂无内容"},
    {"nodata_nosearch", "没有更多的搜索结果"},
    {"nodata_nofriend", "暂无数据，去添加奎布好友聊天吧~"},
    {"nodata_nomessage", "暂时还没有收到消息"},
    {"nodata_nocollect", "暂时还没有收藏内容"},
    {"nodata_noarticle", "暂无作者文章"},
    {"nodata_nolive", "暂无直播数据"},
};

// The index is unsigned, so one comparison covers every bad value: 7 equals StyleCount and gives
// row 0. The rows must stay in the order of the Style enum.
const StyleEntry& entry(quint64 style) { return kStyles[style < FMNoDataView::StyleCount ? style : 0]; }

constexpr int kIconSide = 150;
constexpr int kTextGap = 5;

} // namespace

FMNoDataView::FMNoDataView(QWidget* parent) : FMView(parent) {
    setBackgroundColor(FMTheme::color(FMTheme::Color::ScreenBackground));
    hide();
}

void FMNoDataView::initSubViews() {
    FMView::initSubViews();
    m_content = new QWidget(this);
    m_icon = new FMImageView(m_content);
    m_icon->setImageMode(FMImageView::AspectFit);
    m_label = new QLabel(m_content);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setFont(FMTheme::font(FMTheme::Font::Large, true));
    m_label->setPalette(FMTheme::withColor(m_label->palette(), QPalette::WindowText, FMTheme::Color::SecondaryText));
    updateNoDataView();
}

void FMNoDataView::setStyle(quint64 style) {
    m_style = style;
    updateNoDataView();
}

void FMNoDataView::setImage(const QPixmap& image) {
    m_image = image;
    updateNoDataView();
}

void FMNoDataView::setText(const QString& text) {
    m_text = text;
    updateNoDataView();
}

QPixmap FMNoDataView::image() const {
    return m_image.isNull() ? FMKit::namedImage(QString::fromUtf8(entry(m_style).icon)) : m_image;
}

QString FMNoDataView::text() const {
    return m_text.isEmpty() ? FMKit::localized(QString::fromUtf8(entry(m_style).text)) : m_text;
}

void FMNoDataView::updateNoDataView() {
    // Setters can run before the icon and label exist, and both are used just below.
    if (!isSetUp()) setUp();
    m_icon->setImage(image());
    m_label->setText(text());
    layoutContent();
}

void FMNoDataView::resizeEvent(QResizeEvent* e) {
    FMView::resizeEvent(e);
    layoutContent();
}

void FMNoDataView::layoutContent() {
    // A resize can arrive before initSubViews has built the content.
    if (!m_content) return;
    const QSize label = m_label->sizeHint();
    // A 180 by 20 label makes a block of 180 by 175 with the icon at x = 15; in a 400 by 600 view
    // the block lands at (110, 153).
    const int width = std::max(kIconSide, label.width());
    const int height = kIconSide + kTextGap + label.height();
    m_icon->setGeometry((width - kIconSide) / 2, 0, kIconSide, kIconSide);
    m_label->setGeometry(0, kIconSide + kTextGap, width, label.height());
    // Centred horizontally; its middle at 40 % of the height.
    const int centreY = qRound(this->height() * 0.4);
    m_content->setGeometry((this->width() - width) / 2, centreY - height / 2, width, height);
}
