/*
 * Turns an account id into a JPEG portrait or logo without any stored art. The id is hashed once,
 * the hash is mixed with a small number for each feature, and the result indexes a table of
 * colours or shapes, so the same id gives the same look in every run. Drawing is in fractions of
 * the side, back to front, and serve passes each finished picture on under both avatar paths.
 */
#include "files/TestDemoAvatars.h"

#include "files/TestFileServer.h"

#include <QBuffer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>

namespace quibtest::TestDemoAvatars {

namespace {

// FNV-1a over the UTF-8 bytes, wrapping at 32 bits. The quint8 cast matters for ids beyond ASCII:
// where char is signed, a byte such as 0xE5 would otherwise widen to 0xFFFFFFE5 and give another
// face there.
quint32 hashOf(const QString& id) {
    quint32 hash = 2166136261u;
    for (const char byte : id.toUtf8()) hash = (hash ^ quint8(byte)) * 16777619u;
    return hash;
}

// A number of its own for each feature, so neighbouring ids differ in all of them.
quint32 mixed(quint32 hash, int salt) {
    // The + 1 keeps salt 0 from multiplying to nothing. Without the mixing, two tables of six
    // would be indexed alike: a hash of 7 gives 7 % 6 = 1 for backdrop and shirt both, so each
    // backdrop would come with a single shirt.
    quint32 x = hash ^ (quint32(salt + 1) * 0x9E3779B9u);
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    return x ^ (x >> 16);
}

template <typename T, std::size_t N>
const T& pick(const T (&items)[N], quint32 hash, int salt) {
    // The index depends on the table's length, so adding a colour changes the look of existing
    // ids: a mixed value of 13 picks entry 1 of six but entry 6 of seven.
    return items[mixed(hash, salt) % N];
}

// Head and shoulders: a backdrop, a shirt, a face and hair of the id's own.
void person(QPainter& p, qreal s, quint32 hash) {
    static const QColor backdrops[] = {QColor(0x8E, 0xC5, 0xFC), QColor(0xFF, 0xC7, 0x8A), QColor(0xA8, 0xE6, 0xCF),
                                       QColor(0xD7, 0xB8, 0xF3), QColor(0xF9, 0xA8, 0xB8), QColor(0xB5, 0xD9, 0x8F)};
    static const QColor shirts[] = {QColor(0x2F, 0x4B, 0xA8), QColor(0xC2, 0x45, 0x3C), QColor(0x2E, 0x8B, 0x57),
                                    QColor(0x5B, 0x3F, 0x8C), QColor(0xE0, 0x8E, 0x2B), QColor(0x37, 0x47, 0x4F)};
    static const QColor skins[] = {QColor(0xF6, 0xD3, 0xB3), QColor(0xE8, 0xB9, 0x92), QColor(0xC6, 0x8E, 0x66),
                                   QColor(0x8D, 0x5B, 0x3E)};
    static const QColor hairs[] = {QColor(0x2B, 0x1D, 0x14), QColor(0x6B, 0x3E, 0x1F), QColor(0xC9, 0x92, 0x3E),
                                   QColor(0x1C, 0x1C, 0x1C), QColor(0x9A, 0x3B, 0x1F)};
    // Salts 0 to 4 go to backdrop, shirt, skin, hair and style. That makes 6 * 6 * 4 * 5 * 3 =
    // 2160 looks, so two ids may still share one.
    const QColor backdrop = pick(backdrops, hash, 0);
    QLinearGradient ground(0, 0, 0, s);
    ground.setColorAt(0, backdrop.lighter(112));
    ground.setColorAt(1, backdrop.darker(108));
    p.fillRect(QRectF(0, 0, s, s), ground);
    p.setPen(Qt::NoPen);
    // Shoulders.
    p.setBrush(pick(shirts, hash, 1));
    p.drawEllipse(QRectF(s * 0.14, s * 0.70, s * 0.72, s * 0.60));
    const QColor skin = pick(skins, hash, 2);
    p.setBrush(skin);
    p.drawRect(QRectF(s * 0.43, s * 0.58, s * 0.14, s * 0.16)); // neck
    const QColor hair = pick(hairs, hash, 3);
    const int style = int(mixed(hash, 4) % 3);
    if (style == 1) { // long hair behind the face
        p.setBrush(hair);
        p.drawRoundedRect(QRectF(s * 0.27, s * 0.24, s * 0.46, s * 0.50), s * 0.18, s * 0.18);
    }
    p.setBrush(skin);
    p.drawEllipse(QRectF(s * 0.32, s * 0.24, s * 0.36, s * 0.42)); // face
    p.setBrush(hair);
    QPainterPath top;
    top.moveTo(s * 0.30, s * 0.42);
    // The crown peaks at 0.21 of the side, just above the face's top at 0.24. The way back sets
    // the hairline, at its middle 0.30, or 0.345 with the fringe, still clear of the eyes at 0.46.
    top.cubicTo(s * 0.26, s * 0.14, s * 0.74, s * 0.14, s * 0.70, s * 0.42);
    if (style == 2) top.cubicTo(s * 0.62, s * 0.30, s * 0.42, s * 0.34, s * 0.30, s * 0.42); // a fringe
    else top.cubicTo(s * 0.64, s * 0.26, s * 0.36, s * 0.26, s * 0.30, s * 0.42);
    p.drawPath(top);
    // Eyes and a smile.
    p.setBrush(QColor(0x33, 0x2A, 0x24));
    p.drawEllipse(QPointF(s * 0.44, s * 0.46), s * 0.022, s * 0.026);
    p.drawEllipse(QPointF(s * 0.56, s * 0.46), s * 0.022, s * 0.026);
    p.setPen(QPen(QColor(0x9C, 0x4A, 0x3C), s * 0.018, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Qt counts sixteenths of a degree, anticlockwise from three o'clock: 200 to 340 degrees
    // passes the bottom at 270, which makes it a smile.
    p.drawArc(QRectF(s * 0.44, s * 0.49, s * 0.12, s * 0.08), 200 * 16, 140 * 16);
}

// A service's logo: a coloured ground with a white mark of the id's own.
void service(QPainter& p, qreal s, quint32 hash) {
    static const QColor grounds[] = {QColor(0x1F, 0x6F, 0xEB), QColor(0x0F, 0x9D, 0x7A), QColor(0xE0, 0x6C, 0x1B),
                                     QColor(0x7B, 0x4D, 0xDB), QColor(0xD1, 0x3B, 0x5B)};
    const QColor base = pick(grounds, hash, 0);
    QLinearGradient ground(0, 0, s, s);
    ground.setColorAt(0, base.lighter(120));
    ground.setColorAt(1, base.darker(115));
    p.fillRect(QRectF(0, 0, s, s), ground);
    p.setPen(QPen(Qt::white, s * 0.06, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // Five grounds and three marks make 15 logos at most.
    switch (mixed(hash, 5) % 3) {
    case 0: // a rising chart
        p.drawPolyline(QPolygonF({QPointF(s * 0.22, s * 0.68), QPointF(s * 0.42, s * 0.48), QPointF(s * 0.56, s * 0.58),
                                  QPointF(s * 0.78, s * 0.32)}));
        p.drawLine(QPointF(s * 0.22, s * 0.78), QPointF(s * 0.78, s * 0.78));
        break;
    case 1: // an open book
        p.drawPolyline(QPolygonF({QPointF(s * 0.5, s * 0.34), QPointF(s * 0.22, s * 0.28), QPointF(s * 0.22, s * 0.70),
                                  QPointF(s * 0.5, s * 0.76), QPointF(s * 0.78, s * 0.70), QPointF(s * 0.78, s * 0.28),
                                  QPointF(s * 0.5, s * 0.34), QPointF(s * 0.5, s * 0.76)}));
        break;
    default: // a speech bubble
        p.drawRoundedRect(QRectF(s * 0.22, s * 0.26, s * 0.56, s * 0.40), s * 0.08, s * 0.08);
        p.drawPolyline(QPolygonF({QPointF(s * 0.36, s * 0.66), QPointF(s * 0.32, s * 0.78), QPointF(s * 0.48, s * 0.66)}));
        break;
    }
}

} // namespace

QByteArray picture(const QString& id, Kind kind, int side) {
    // The pixels start undefined; both drawing functions fill the whole square before anything
    // else.
    QImage image(side, side, QImage::Format_RGB32);
    {
        // The block ends the painter before the image is saved.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        const quint32 hash = hashOf(id);
        if (kind == Kind::Person) person(p, side, hash);
        else service(p, side, hash);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

void serve(const Put& put, const QStringList& people, const QStringList& services) {
    const auto both = [&](const QString& id, Kind kind) {
        const QByteArray bytes = picture(id, kind);
        // Drawn once for both: the small path gets the same 160-pixel picture as the large one.
        for (const bool large : {true, false}) put(TestFileServer::avatarPath(id, large), bytes);
    };
    for (const QString& id : people) both(id, Kind::Person);
    for (const QString& id : services) both(id, Kind::Service);
}

} // namespace quibtest::TestDemoAvatars
