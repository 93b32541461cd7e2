/*
 * Keeps the choice as one boolean user default under kKey; a missing value reads as false.
 */
#include "presentation/FMAlternativeLayout.h"

#include "foundation/FMUserDefault.h"

namespace FMAlternativeLayout {

bool isOn() { return FMUserDefault::objectForKey(QString::fromLatin1(kKey)).toBool(); }

void setOn(bool on) { FMUserDefault::setObject(on, QString::fromLatin1(kKey)); }

} // namespace FMAlternativeLayout
