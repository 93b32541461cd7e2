#pragma once

#include "ui/kit/FMView.h"

// Base of the older screens: no template steps. Loading the view only turns
// off its context menu; a subclass builds its views itself (in its own
// viewDidLoad, after calling this one). It lives on a navigation stack like
// any screen and is handed the session the same way.
class JXBaseViewController : public FMViewController {
    Q_OBJECT
public:
    explicit JXBaseViewController(QObject* parent = nullptr) : FMViewController(parent) {}

protected:
    void viewDidLoad() override;
};
