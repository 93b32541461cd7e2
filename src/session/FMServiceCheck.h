#pragma once

#include <QString>
#include <QStringList>
#include <vector>

// Every interface the core owns and reaches through an FMWired slot, and
// whether the running composition has filled it. A slot left empty answers
// its quiet fallback, so a missing connection shows only as a feature that
// silently does nothing: the check names it instead.
namespace FMServiceCheck {

struct Service {
    QString name;    // the interface's class name
    QString purpose; // what goes quiet when it is missing
    // Empty when the core needs it now; otherwise why nothing fills it yet
    // (its implementation is not part of the application so far).
    QString notYetBuilt;
    bool connected = false;
};

// All of them, in layer order, read now.
std::vector<Service> services();
// The names of the needed services whose slot is empty.
QStringList unconnected();
// Logs each unconnected needed service; answers whether all are connected.
bool warnIfUnconnected();

} // namespace FMServiceCheck
