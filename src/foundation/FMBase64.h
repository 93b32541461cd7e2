#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

// Base64 over caller-owned buffers (standard alphabet, "=" padding).
// destLength is in: the capacity of dest; out: the count written, or the count
// needed when the result is kBase64BufferTooSmall.
inline constexpr int kBase64BufferTooSmall = -16;
inline constexpr int kBase64InvalidCharacter = -18;

// Writes the text and a terminating zero byte; destLength gets the count of
// characters without the zero. An empty source returns 0 and touches nothing.
int base64EncodeBuffer(char* dest, int32_t* destLength, const unsigned char* source, int32_t sourceLength);
// Skips CR LF and LF. A lone CR, a byte outside the alphabet, a third "=" or
// an alphabet character after "=" give kBase64InvalidCharacter.
int base64DecodeBuffer(unsigned char* dest, int32_t* destLength, const char* source, int32_t sourceLength);

class Base64 {
public:
    // The bytes of a Base64 text through base64DecodeBuffer; empty data when
    // the text is empty or invalid.
    static QByteArray decodeString(const QString& string);
};
