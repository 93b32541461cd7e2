#pragma once

#include "foundation/FMSubject.h"

#include <QLabel>
#include <QLineEdit>
#include <QMargins>

// Vertical centring of one line of text in a taller field.
class FMTextFieldCell {
public:
    bool isVerticallyCenter = false;
    // The frame the text is drawn and edited in: moved down by half the spare
    // height and given the text's natural height when centring is on and the
    // frame is taller than the text; otherwise the frame unchanged.
    QRectF adjustedFrameToVerticallyCenterText(const QRectF& frame, qreal naturalHeight) const;
};

// The toolkit's one-line text input: no frame, transparent, one line; a
// maximum length applied to what the user types; every user edit published.
class FMTextField : public QLineEdit {
    Q_OBJECT
public:
    explicit FMTextField(QWidget* parent = nullptr);

    bool isVerticallyCenter() const { return m_cell.isVerticallyCenter; }
    void setIsVerticallyCenter(bool on);
    // Maximum length in UTF-16 units; 0 = none. Only user edits are cut, and
    // never inside a character made of two units.
    quint64 maxLenght() const { return m_maxLength; }
    void setMaxLenght(quint64 length) { m_maxLength = length; }
    // The last user edit went past maxLenght and was cut.
    bool lastEditWasCut() const { return m_lastEditCut; }
    // A field that stops at its limit says so over its window ("最多可输入%@个字")
    // each time an edit is cut, so that nothing is cut without a word.
    bool tellsWhenCut = false;
    // The caret's colour while the field has the focus; invalid leaves the
    // platform's caret (drawn in the text colour).
    QColor cursorColor() const { return m_cursorColor; }
    void setCursorColor(const QColor& color);
    // Where the caret is drawn (tests read it).
    QRect caretRect() const;
    void setBackgroundColor(const QColor& color);
    void setTextColor(const QColor& color);

    // Program-set text: not cut, not published.
    void setStringValue(const QString& text);
    QString stringValue() const { return text(); }

    // The text after each user edit (after any cut).
    FMSubjectT<QString>& textDidChangeSubject() { return m_textDidChange; }

    // Where the text line lies inside the field.
    QRectF textFrame() const;
    const FMTextFieldCell& cell() const { return m_cell; }

    // `text` cut to at most `max` UTF-16 units at a code-point boundary.
    static QString truncated(const QString& text, qsizetype max);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void userEdited(const QString& text);

    FMTextFieldCell m_cell;
    quint64 m_maxLength = 0;
    bool m_lastEditCut = false;
    QColor m_cursorColor;
    FMSubjectT<QString> m_textDidChange;
};

// A one-line label in the toolkit's look. Text is always plain: labels show
// what servers and peers send, which must never be read as markup.
class FMLabel : public QLabel {
    Q_OBJECT
public:
    explicit FMLabel(QWidget* parent = nullptr);
    explicit FMLabel(const QString& text, QWidget* parent = nullptr);
    void setTextColor(const QColor& color);
};
