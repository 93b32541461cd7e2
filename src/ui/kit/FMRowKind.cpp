/*
 * Supplies the defaults for a row kind's optional answers and keeps the table from class names to
 * factories, in which `make` looks up a name and runs its factory.
 */
#include "ui/kit/FMRowKind.h"

#include <QHash>

int FMRowKind::heightForWidth(const QModelIndex&, int) const { return naturalSize().height(); }

QString FMRowKind::avatarId(const QModelIndex&) const { return {}; }

QString FMRowKind::cutTextAt(const QRect&, const QModelIndex&, const QPoint&) const { return {}; }

namespace FMRowKinds {

namespace {
QHash<QString, Factory>& factories() {
    // Created on first use, so kinds can register during static initialisation in any order.
    static QHash<QString, Factory> registered;
    return registered;
}
} // namespace

void add(const QString& className, Factory factory) {
    // Registering a name again replaces its factory.
    if (!className.isEmpty() && factory) factories().insert(className, std::move(factory));
}

bool contains(const QString& className) { return factories().contains(className); }

std::unique_ptr<FMRowKind> make(const QString& className) {
    const auto it = factories().constFind(className);
    return it == factories().constEnd() ? nullptr : (*it)();
}

} // namespace FMRowKinds
