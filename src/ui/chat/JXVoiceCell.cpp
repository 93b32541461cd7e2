/*
 * Takes the row height from the message's values; the offered width plays no part.
 */
#include "ui/chat/JXVoiceCell.h"

#include "presentation/FMMediaRows.h"

int JXVoiceCell::heightForWidth(const QModelIndex& index, int) const {
    return FMMediaRows::olderVoiceRowHeight(valueOf(index));
}
