#include "storage/FMHiddenChats.h"

#include "foundation/FMUserDefault.h"

#include <QString>

namespace FMHiddenChats {

bool isRevealed() {
    return FMUserDefault::objectForKey(QStringLiteral("kLOGIN_IS_NOT_HIDE_CHAT_KEY")).toBool();
}

} // namespace FMHiddenChats
