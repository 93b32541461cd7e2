#pragma once

#include "ui/chat/FMVoiceCell.h"

// The earlier voice bubble: drawn like the voice row, with its own row
// heights (others' group messages 68, or 108 with a header; the rest 55, or
// 95). The chat shows voice messages as FMVoiceCell; this kind is kept for
// lists that name it.
class JXVoiceCell : public FMVoiceCell {
public:
    int heightForWidth(const QModelIndex& index, int width) const override;
};
