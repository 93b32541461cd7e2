#pragma once

#include "presentation/FMDetailPane.h"

#include <QString>

class FMViewController;

// What a screen of the detail pane shows, carried by the screen itself: the
// main window reads it to tell the store the conversation on screen. Here,
// below every screen folder, so a screen marks itself without depending on
// the pane that shows it.
namespace FMDetailScreens {

// What a marked screen shows (kind None for any other screen).
FMDetailPane::DetailPaneRoot detailRootOf(const FMViewController* screen);
void setDetailRoot(FMViewController* screen, FMDetailPane::DetailPaneKind kind, const QString& userId);

} // namespace FMDetailScreens
