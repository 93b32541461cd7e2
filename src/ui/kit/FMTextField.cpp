#include "ui/kit/FMTextField.h"

#include "ui/kit/FMHUD.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMTheme.h"

#include <QApplication>
#include <QPainter>
#include <QProxyStyle>

namespace {

// The platform draws the caret in the text colour; a field with its own
// caret colour has the platform's caret made zero wide and draws its own.
class NoCaretStyle final : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        if (metric == PM_TextCursorWidth) return 0;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

QStyle* noCaretStyle() {
    // One for every such field, over whatever the application style is.
    static QPointer<NoCaretStyle> style;
    if (!style) {
        style = new NoCaretStyle;
        style->setParent(qApp);
    }
    return style;
}

} // namespace

QRectF FMTextFieldCell::adjustedFrameToVerticallyCenterText(const QRectF& frame, qreal naturalHeight) const {
    if (!isVerticallyCenter) return frame;
    const qreal spare = frame.height() - naturalHeight;
    if (spare <= 0) return frame;
    return QRectF(frame.x(), frame.y() + spare * 0.5, frame.width(), naturalHeight);
}

FMTextField::FMTextField(QWidget* parent) : QLineEdit(parent) {
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setBackgroundColor(Qt::transparent);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setIsVerticallyCenter(false);
    // textEdited comes from the user only: program-set text is left alone.
    connect(this, &QLineEdit::textEdited, this, &FMTextField::userEdited);
}

void FMTextField::setIsVerticallyCenter(bool on) {
    m_cell.isVerticallyCenter = on;
    // Off: the text sits at the top of the field, as a taller field draws it.
    setAlignment((alignment() & Qt::AlignHorizontal_Mask) | (on ? Qt::AlignVCenter : Qt::AlignTop));
}

void FMTextField::setCursorColor(const QColor& color) {
    m_cursorColor = color;
    setStyle(color.isValid() ? noCaretStyle() : nullptr);
    update();
}

QRect FMTextField::caretRect() const {
    const QRect r = cursorRect();
    // One logical pixel wide, in the middle of the platform's caret box.
    return QRect(r.center().x(), r.top(), 1, r.height());
}

void FMTextField::paintEvent(QPaintEvent* e) {
    QLineEdit::paintEvent(e);
    if (!m_cursorColor.isValid() || m_cursorColor.alpha() == 0 || !hasFocus() || isReadOnly()) return;
    QPainter p(this);
    p.fillRect(caretRect(), m_cursorColor);
}

void FMTextField::setBackgroundColor(const QColor& color) {
    QPalette p = palette();
    p.setColor(QPalette::Base, color);
    setPalette(p);
    setAutoFillBackground(color.alpha() > 0);
}

void FMTextField::setTextColor(const QColor& color) {
    QPalette p = palette();
    p.setColor(QPalette::Text, color);
    setPalette(p);
}

void FMTextField::setStringValue(const QString& text) { setText(text); }

QString FMTextField::truncated(const QString& text, qsizetype max) {
    if (max <= 0 || text.size() <= max) return text;
    qsizetype cut = max;
    // Never keep the first half of a surrogate pair.
    if (text.at(cut - 1).isHighSurrogate() && text.at(cut).isLowSurrogate()) --cut;
    return text.left(cut);
}

void FMTextField::userEdited(const QString& text) {
    QString value = text;
    m_lastEditCut = m_maxLength > 0 && quint64(text.size()) > m_maxLength;
    if (m_lastEditCut) {
        value = truncated(text, qsizetype(m_maxLength));
        setText(value);
        setModified(true); // still the user's edit
        if (tellsWhenCut)
            FMHUD::showText(FMKit::localized(QStringLiteral("最多可输入%@个字"))
                                .replace(QStringLiteral("%@"), QString::number(m_maxLength)),
                            window());
    }
    m_textDidChange.sendNext(value);
}

QRectF FMTextField::textFrame() const {
    return m_cell.adjustedFrameToVerticallyCenterText(QRectF(rect()), fontMetrics().height());
}

// --- Label ---------------------------------------------------------------------------

FMLabel::FMLabel(QWidget* parent) : FMLabel(QString(), parent) {}

FMLabel::FMLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setText(text);
}

void FMLabel::setTextColor(const QColor& color) {
    QPalette p = palette();
    p.setColor(QPalette::WindowText, color);
    setPalette(p);
    // Inside a button a label would otherwise draw in the button text colour.
    setForegroundRole(QPalette::WindowText);
}
