/*
 * Turns the optional title colours into the ButtonText entries of a button's palette, one for each
 * colour group, and leaves the palette's other roles as they are.
 */
#include "ui/kit/FMButtonCell.h"

#include <QAbstractButton>
#include <QApplication>

QColor FMButtonCell::colorForTitle(bool enabled, const QColor& platformColor) const {
    if (titleColor.isValid()) return titleColor;
    if (!enabled && disableTitleColor.isValid()) return disableTitleColor;
    return platformColor;
}

void FMButtonCell::applyTo(QAbstractButton* button) const {
    if (!button) return;
    // Taken from the application, not from the button, so a later call without colours brings the
    // platform's colour back instead of keeping the one set before.
    const QPalette platform = QApplication::palette(button);
    QPalette palette = button->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive})
        palette.setColor(group, QPalette::ButtonText,
                         colorForTitle(true, platform.color(group, QPalette::ButtonText)));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText,
                     colorForTitle(false, platform.color(QPalette::Disabled, QPalette::ButtonText)));
    button->setPalette(palette);
}

void fm_stringColor(QAbstractButton* button, const QColor& color) {
    FMButtonCell cell;
    cell.titleColor = color;
    cell.applyTo(button);
}
