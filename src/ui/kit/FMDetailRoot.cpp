/*
 * The mark lives in two dynamic properties of the screen, so it goes away with the screen and
 * needs no table beside it. Both functions accept a null screen.
 */
#include "ui/kit/FMDetailRoot.h"

#include "ui/kit/FMView.h"

namespace {

const char kKindProperty[] = "quibDetailKind";
const char kUserProperty[] = "quibDetailUser";

} // namespace

namespace FMDetailScreens {

void setDetailRoot(FMViewController* screen, FMDetailPane::DetailPaneKind kind, const QString& userId) {
    if (!screen) return;
    screen->setProperty(kKindProperty, int(kind));
    screen->setProperty(kUserProperty, userId);
}

FMDetailPane::DetailPaneRoot detailRootOf(const FMViewController* screen) {
    FMDetailPane::DetailPaneRoot root;
    if (!screen) return root;
    const QVariant kind = screen->property(kKindProperty);
    // A screen that was never marked has no such property, which reads as an invalid variant and
    // gives the default root.
    if (!kind.isValid()) return root;
    root.kind = FMDetailPane::DetailPaneKind(kind.toInt());
    root.userId = screen->property(kUserProperty).toString();
    return root;
}

} // namespace FMDetailScreens
