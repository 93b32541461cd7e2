#pragma once

#include <QPixmap>
#include <QString>

// The images of the creator-account screens by resource name: shipped
// artwork when there is some, else drawn here (share sheet, input bar,
// article play symbol, profile icons). Null for other names.
namespace FMOfficialArt {
QPixmap image(const QString& name);
}
