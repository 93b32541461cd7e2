/*
 * Turns a no-echo line edit into a row of squares with dots that follow the text length. An edit
 * reaches applyInputRule through the subscription, which keeps the digits, writes them back
 * through setStringValue so the dots update, and reports the code once the field is full. Squares
 * and dots are not stored in members: they are looked up among the children by tag, so the tag
 * ranges tie initPoint, the layout, the colours and updateView together.
 */
#include "ui/kit/FMPayPasswordTextField.h"

#include "ui/kit/FMKit.h"
#include "ui/kit/FMView.h"

#include <QPainter>
#include <QResizeEvent>

namespace {

// A rounded square or dot, found again by its tag.
class FMPinMark : public FMView {
public:
    using FMView::FMView;
    void setCornerRadius(qreal r) { m_radius = r; update(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(backgroundColor());
        p.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
    }

private:
    // With a side of 10, a radius of 5 makes the dot a full circle, while the larger squares just
    // get rounded corners.
    qreal m_radius = 5;
};

} // namespace

FMPayPasswordTextField::FMPayPasswordTextField(QWidget* parent) : FMTextField(parent) {
    // No echo: the digits are neither drawn, nor copied, nor read out by
    // assistive technology; the dots are the only trace of them.
    setEchoMode(QLineEdit::NoEcho);
    setAccessibleName(FMKit::localized(QStringLiteral("密码")));
    setCursorColor(Qt::transparent);
    setTextColor(Qt::transparent);
    // The caret and any selection stay invisible too.
    QPalette p = palette();
    p.setColor(QPalette::Highlight, Qt::transparent);
    p.setColor(QPalette::HighlightedText, Qt::transparent);
    setPalette(p);
    setCursor(Qt::ArrowCursor);
    setContextMenuPolicy(Qt::NoContextMenu);
    initPoint();
    m_edits = textDidChangeSubject().subscribe([this](const QString& text) { applyInputRule(text); });
}

FMView* FMPayPasswordTextField::square(int i) const {
    for (QObject* o : children())
        if (auto* v = qobject_cast<FMView*>(o); v && v->tag == kSquareTag + i) return v;
    return nullptr;
}

FMView* FMPayPasswordTextField::dot(int i) const {
    for (QObject* o : children())
        if (auto* v = qobject_cast<FMView*>(o); v && v->tag == kDotTag + i) return v;
    return nullptr;
}

// Rebuilds the row for the current passwordLength. It deletes each direct FMView child whose tag
// is 100 or more, so a foreign child must keep its tag below that.
void FMPayPasswordTextField::initPoint() {
    const QObjectList kids = children(); // a copy: removing changes the list
    for (QObject* o : kids)
        if (auto* v = qobject_cast<FMView*>(o); v && v->tag >= kSquareTag) delete v;
    for (quint64 i = 0; i < passwordLength; ++i) {
        auto* sq = new FMPinMark(this);
        sq->tag = kSquareTag + qint64(i);
        sq->setBackgroundColor(m_squareColor);
        // Clicks have to pass through the marks to the field beneath, which takes the focus.
        sq->setAttribute(Qt::WA_TransparentForMouseEvents);
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        sq->show();
        // Created after its square, so it is stacked above it.
        auto* d = new FMPinMark(this);
        d->tag = kDotTag + qint64(i);
        d->setBackgroundColor(m_pointColor);
        d->setAttribute(Qt::WA_TransparentForMouseEvents);
        d->hide();
    }
    layoutSquares();
    updateView();
}

void FMPayPasswordTextField::layoutSquares() {
    // Squares are as wide as the field is high. At height 36 with the default spacing they start
    // at x = 0, 46, 92 and so on, and each dot is inset by 13.
    const int side = height();
    for (quint64 i = 0; i < passwordLength; ++i) {
        const int x = int(leadSpace + i * (quint64(side) + space));
        if (FMView* sq = square(int(i))) sq->setGeometry(x, 0, side, side);
        if (FMView* d = dot(int(i)))
            d->setGeometry(x + (side - kDotSize) / 2, (side - kDotSize) / 2, kDotSize, kDotSize);
    }
}

void FMPayPasswordTextField::resizeEvent(QResizeEvent* e) {
    FMTextField::resizeEvent(e);
    layoutSquares();
}

void FMPayPasswordTextField::setSquareBackColor(const QColor& color) {
    m_squareColor = color;
    for (quint64 i = 0; i < passwordLength; ++i)
        if (FMView* sq = square(int(i))) sq->setBackgroundColor(color);
}

void FMPayPasswordTextField::setPointColor(const QColor& color) {
    m_pointColor = color;
    for (quint64 i = 0; i < passwordLength; ++i)
        if (FMView* d = dot(int(i))) d->setBackgroundColor(color);
}

void FMPayPasswordTextField::setStringValue(const QString& text) {
    FMTextField::setStringValue(text);
    updateView();
}

void FMPayPasswordTextField::updateView() {
    const qsizetype length = text().size();
    // Dot i shows when the length exceeds i: three digits light dots 0, 1 and 2.
    for (quint64 i = 0; i < passwordLength; ++i)
        if (FMView* d = dot(int(i))) d->setVisible(length > qsizetype(i));
}

void FMPayPasswordTextField::applyInputRule(const QString& typed) {
    QString digits;
    // The explicit range keeps out digits of other scripts, which QChar::isDigit would accept.
    for (QChar c : typed)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits.append(c);
    // Read before the text is replaced, since that moves the caret. Typing a letter after "12"
    // leaves the caret at 3, which is limited to the two digits that remain.
    const int cursor = std::min<int>(cursorPosition(), int(digits.size()));
    setStringValue(digits);
    setCursorPosition(cursor);
    // Pasting eight digits into a field of six keeps and reports the first six. The text is cut
    // before anyone is told, so listeners find the field holding the same code they receive.
    if (quint64(digits.size()) >= passwordLength) {
        const QString code = digits.left(qsizetype(passwordLength));
        setStringValue(code);
        Q_EMIT inputFinished(code);
        if (didInputFinishAction) didInputFinishAction(code);
    }
}
