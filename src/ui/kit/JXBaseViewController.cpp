#include "ui/kit/JXBaseViewController.h"

void JXBaseViewController::viewDidLoad() {
    // A secondary click on a screen shows nothing.
    if (QWidget* v = view()) v->setContextMenuPolicy(Qt::PreventContextMenu);
}
