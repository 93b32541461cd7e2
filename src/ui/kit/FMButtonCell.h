#pragma once

#include <QColor>

class QAbstractButton;

// The title colours of a button. With titleColor set the title is drawn in
// it whether the button is enabled or not; otherwise disableTitleColor (when
// set) replaces the platform's disabled colour; otherwise the platform draws.
class FMButtonCell {
public:
    QColor titleColor;
    QColor disableTitleColor;

    // The colour the title is drawn in, given the platform's choice.
    QColor colorForTitle(bool enabled, const QColor& platformColor) const;
    // Puts the colours into the button's palette.
    void applyTo(QAbstractButton* button) const;
};

// Gives a button's title one colour in every state (empty: the platform's).
void fm_stringColor(QAbstractButton* button, const QColor& color);
