/*
 * Fills the quote bar and the multi-select bar with their subviews and places those again at each
 * resize. For a quote, setMsg stores the message and retitles the label, while setOpen gives the
 * bar its height or takes it away; neither calls the other, so showing a new quote takes both.
 */
#include "ui/chat/FMChatBars.h"

#include "presentation/FMChatActions.h"
#include "storage/JXMessageObject.h"
#include "ui/chat/FMChatButtonView.h"
#include "ui/kit/FMButton.h"
#include "presentation/FMEmojiFaces.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMRichText.h"

#include <QLabel>
#include <QPainter>

#include <algorithm>

namespace {
const QColor kBarGround = QColor::fromRgbF(0.95, 0.95, 0.95, 1.0);
const QColor kTitleColor(40, 40, 40);

// The quote's title with its emoji tokens drawn as pictures on one line,
// cut with an ellipsis; its text stays the tokens (read aloud, copied).
class QuoteTitle : public QLabel {
public:
    using QLabel::QLabel;
    void setQuote(const QString& text) {
        m_quote = text;
        // The elided text gives the sizeHint that layoutParts reads, while painting uses the whole
        // m_quote. Two long quotes can elide to the same text, which setText ignores, so the
        // update below is what repaints.
        setText(fontMetrics().elidedText(text, Qt::ElideRight, FMChatQuoteView::kTitleWidth));
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        FMRichText::drawLine(&p, contentsRect(), FMEmoji::get().getFaceStringWithString(m_quote), font(), kTitleColor);
    }

private:
    QString m_quote;
};
} // namespace

// --- quote bar ----------------------------------------------------------------------

FMChatQuoteView::FMChatQuoteView(QWidget* parent) : FMView(parent) {
    setBackgroundColor(kBarGround);
    setCornerRadius(5);
    setFixedHeight(0);
}

void FMChatQuoteView::initSubViews() {
    FMView::initSubViews();
    m_title = new QuoteTitle(this);
    m_title->setObjectName(QStringLiteral("quoteTitle"));
    m_title->setTextFormat(Qt::PlainText);
    QFont f = m_title->font();
    f.setPixelSize(15);
    m_title->setFont(f);
    QPalette pal = m_title->palette();
    pal.setColor(QPalette::WindowText, kTitleColor);
    m_title->setPalette(pal);
    m_cancel = FMChatButtonView::buttonFactory(FMChatButtonView::toolImage(QStringLiteral("close")),
                                               FMKit::localized(QStringLiteral("关闭")));
    m_cancel->setParent(this);
    m_cancel->setImageSize({15, 15});
    m_cancel->setFixedSize(15, 15);
}

void FMChatQuoteView::setMsg(std::shared_ptr<JXMessageObject> msg) {
    m_msg = std::move(msg);
    setUp();
    const QString text = m_msg ? FMQuoteTitle(*m_msg) : QString();
    // Elided by characters to the title's room.
    static_cast<QuoteTitle*>(m_title)->setQuote(text);
    layoutParts();
}

void FMChatQuoteView::setOpen(bool open) {
    setFixedHeight(open ? kOpenHeight : 0);
    // Set here as well as in resizeEvent, because Qt holds back a hidden widget's resize event
    // until it is shown.
    m_isQuote = open;
    setVisible(open);
}

void FMChatQuoteView::resizeEvent(QResizeEvent* e) {
    FMView::resizeEvent(e);
    m_isQuote = height() > 0;
    layoutParts();
}

void FMChatQuoteView::layoutParts() {
    if (!m_title) return;
    // Room kept: 15 left, 10 before the button, 15 for it and 15 right. A bar 400 wide leaves 345,
    // one 700 wide is held to 550, and one under 55 gives 0.
    const int titleWidth = std::min(kTitleWidth, std::max(0, width() - 15 - 10 - 15 - 15));
    m_title->setGeometry(15, 0, std::min(titleWidth, m_title->sizeHint().width()), height());
    // QRect::right() is left + width - 1, hence the 1: a title 100 wide ends at 115 and the button
    // starts at 125.
    m_cancel->move(m_title->geometry().right() + 1 + 10, (height() - 15) / 2);
}

// --- multi-select bar ---------------------------------------------------------------

FMMutableSelectConfirmView::FMMutableSelectConfirmView(QWidget* parent) : FMView(parent) {
    setBackgroundColor(kBarGround);
}

void FMMutableSelectConfirmView::initSubViews() {
    FMView::initSubViews();
    m_collect = FMChatButtonView::buttonFactory(FMChatButtonView::toolImage(QStringLiteral("collect")),
                                                FMKit::localized(QStringLiteral("收藏")));
    m_collect->setParent(this);
    m_collect->setImageSize({40, 40});
    m_collect->setFixedSize(50, 50);
    m_cancel = FMChatButtonView::buttonFactory(FMChatButtonView::toolImage(QStringLiteral("close")),
                                               FMKit::localized(QStringLiteral("取消")));
    m_cancel->setParent(this);
    m_cancel->setFixedSize(20, 20);
}

void FMMutableSelectConfirmView::resizeEvent(QResizeEvent* e) {
    FMView::resizeEvent(e);
    // In a bar 600 by 60 the collect button lands at 275, 5 and the close button at 565, 20.
    m_collect->move((width() - 50) / 2, (height() - 50) / 2);
    m_cancel->move(width() - 15 - 20, (height() - 20) / 2);
}
