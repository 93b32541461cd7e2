#pragma once

// The application's windows as a person meets them: the one of a kind on
// screen, and the keys that close every window.

#include <QApplication>
#include <QWidget>

#include <array>

namespace quibtest {

// The visible top-level window of kind T (null when none is shown).
template <class T>
T* shownWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<T*>(w); window && window->isVisible()) return window;
    return nullptr;
}

// A key that closes a window, with its modifiers and a name for the trace.
struct ClosingKey {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};
inline constexpr std::array<ClosingKey, 2> kClosingKeys{
    {{"Escape", Qt::Key_Escape, Qt::NoModifier}, {"Ctrl+W", Qt::Key_W, Qt::ControlModifier}}};

} // namespace quibtest
