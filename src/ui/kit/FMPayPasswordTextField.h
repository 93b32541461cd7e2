#pragma once

#include "ui/kit/FMTextField.h"

#include <functional>

class FMView;

// A fixed-length PIN entry: one rounded square per digit, a dot in each
// square that holds a digit; the digits themselves (and the caret) are never
// visible, copied or read out (no-echo mode). Anything but the digits 0-9
// is dropped as it is typed or pasted; when the field is full the code is
// reported through inputFinished (and didInputFinishAction).
// Squares and dots are children tagged 100 + i and 200 + i.
class FMPayPasswordTextField : public FMTextField {
    Q_OBJECT
public:
    explicit FMPayPasswordTextField(QWidget* parent = nullptr);

    // Length and spacings take effect when the squares are built (at creation,
    // or by calling initPoint again).
    quint64 passwordLength = 6;
    quint64 space = 10;
    quint64 leadSpace = 0;
    quint64 tailSpace = 0;
    // The older block; inputFinished carries the same code.
    std::function<void(const QString&)> didInputFinishAction;

    QColor squareBackColor() const { return m_squareColor; }
    void setSquareBackColor(const QColor& color);
    QColor pointColor() const { return m_pointColor; }
    void setPointColor(const QColor& color);

    void initPoint();
    // Program-set text: dots follow, no action is called.
    void setStringValue(const QString& text);
    void updateView();

    FMView* square(int i) const;
    FMView* dot(int i) const;
    static constexpr int kSquareTag = 100;
    static constexpr int kDotTag = 200;
    static constexpr int kDotSize = 10;

Q_SIGNALS:
    void inputFinished(const QString& code);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void applyInputRule(const QString& text);
    void layoutSquares();

    QColor m_squareColor = Qt::white;
    QColor m_pointColor = Qt::black;
    FMSubscription m_edits;
};
