/*
 * Provides the default rendering, which passes a text through without any pictures.
 */
#include "presentation/FMEmojiFaces.h"

FMAttributedString FMEmojiFaces::getFaceStringWithString(const QString& text) const {
    return FMAttributedString(text);
}

FMEmojiFaces& FMEmojiFaces::fallback() {
    static FMEmojiFaces plain;
    return plain;
}
