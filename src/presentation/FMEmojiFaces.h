#pragma once

#include "foundation/FMWiring.h"
#include "presentation/FMAttributedString.h"

#include <QString>

// Emoji codes of a text as inline images. The images and their codes belong
// to the screens' emoji panel, which implements this; the fallback leaves the
// text plain.
class FMEmojiFaces {
public:
    virtual ~FMEmojiFaces() = default;

    virtual FMAttributedString getFaceStringWithString(const QString& text) const;

    static FMEmojiFaces& fallback();
};

using FMEmoji = FMWired<FMEmojiFaces>;
