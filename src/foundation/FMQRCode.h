#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// QR codes without any drawing: the module grid of a text, and the text of a
// code found in a grey picture. The screens turn the grid into a picture.
namespace FMQRCode {

// One module per byte, row by row: 1 dark, 0 light. Empty when no code could
// be made (empty or too long a text).
struct Matrix {
    int width = 0;
    int version = 0;
    QByteArray modules;
    bool isEmpty() const { return width <= 0; }
    bool dark(int x, int y) const { return modules.at(y * width + x) != 0; }
};

// The text's UTF-8 bytes in byte mode, error correction level H (recovers
// about 30% of the code), the smallest version that holds them.
Matrix encode(const QString& text);

// What a QR code read from the picture answers.
struct Reading {
    QString text;
    QString ecLevel; // "L", "M", "Q" or "H"
    bool found = false;
};
// `grey` holds one byte of luminance per pixel, `stride` bytes per row.
Reading decodeLuminance(const uint8_t* grey, int width, int height, int stride);

} // namespace FMQRCode
