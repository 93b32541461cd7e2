#pragma once

// Deleting screens the way the application does: a stack, a window or a
// layout deletes its view tree before the screens it holds, so those screens
// live on while their widgets go. Qt sends the widgets going events while
// their destructors run (the keyboard focus leaving, the pointer leaving,
// their end): a screen's event filter that takes them for what they were is
// undefined behaviour, which the sanitizer run (scripts/sanitize.sh) reports.

#include <QApplication>
#include <QObject>
#include <QTest>
#include <QWidget>

namespace quibtest {

// `focus` takes the keyboard and the pointer rests on it, then `doomed`
// (a screen or a view) is deleted. False when `focus` could not take the
// keyboard (nothing was deleted).
inline bool deleteFocusedOn(QObject* doomed, QWidget* focus) {
    QWidget* window = focus->window();
    window->show();
    QApplication::setActiveWindow(window);
    focus->setFocus(Qt::OtherFocusReason);
    if (!focus->hasFocus()) return false;
    QTest::mouseMove(focus, focus->rect().center());
    delete doomed;
    return true;
}

} // namespace quibtest
