#pragma once

// Whether a text a widget shows is seen whole at the widget's present size:
// a line edit's hint within the room the edit draws its text in, a label's
// one line within its contents.

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QStyle>
#include <QStyleOptionFrame>

namespace quibtest {

// The rectangle a line edit draws its text (or hint) in: its style's contents
// less its text margins and the edit's own 2-pixel sides and 1-pixel top and
// bottom.
inline QRect lineEditTextRoom(const QLineEdit* edit) {
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.rect = edit->rect();
    option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    QRect room = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    room = room.marginsRemoved(edit->textMargins());
    return room.adjusted(2, 1, -2, -1);
}

// "" when the hint shows whole; else what is missing, for the failure message.
inline QString hintCut(const QLineEdit* edit) {
    const QString hint = edit->placeholderText();
    if (hint.isEmpty()) return QStringLiteral("no hint");
    const QFontMetrics metrics(edit->font());
    const QRect room = lineEditTextRoom(edit);
    if (metrics.horizontalAdvance(hint) > room.width())
        return QStringLiteral("\"%1\" needs %2 px, has %3").arg(hint).arg(metrics.horizontalAdvance(hint)).arg(room.width());
    if (metrics.height() > room.height())
        return QStringLiteral("\"%1\" needs %2 px high, has %3").arg(hint).arg(metrics.height()).arg(room.height());
    return {};
}

// "" when a one-line label's text fits its contents.
inline QString labelCut(const QLabel* label) {
    const QFontMetrics metrics(label->font());
    const int room = label->contentsRect().width() - 2 * label->margin() - 2 * label->indent() * (label->indent() > 0);
    const int needed = metrics.horizontalAdvance(label->text());
    if (needed > room) return QStringLiteral("\"%1\" needs %2 px, has %3").arg(label->text()).arg(needed).arg(room);
    return {};
}

} // namespace quibtest
