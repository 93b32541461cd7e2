#pragma once

#include <QColor>
#include <QImage>
#include <QString>

#include <optional>

// QR codes as pictures: the login screen's code and the QR codes of users
// and groups.
class FMQRCodeUnit {
public:
    // A size x size picture of the text's QR code (level H): black on white,
    // or `color` on a clear background when given; the logo drawn centred at
    // logoSize when both are given. Size 0 means 500. Null when the text
    // makes no code.
    static QImage createQRCodeImage(const QString& text, double size = 0,
                                    const std::optional<QColor>& color = std::nullopt,
                                    const QImage& logo = QImage(), double logoSize = 0);
    // The text of the QR code found in the picture, or a null text.
    static QString recognizeQRCode(const QImage& image);

    static constexpr double kDefaultSize = 500;
    // Light modules around the code, so a reader finds its edges.
    static constexpr int kQuietZone = 2;
};
