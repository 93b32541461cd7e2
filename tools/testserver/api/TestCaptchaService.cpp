/*
 * Draws slider puzzles, judges the answers and keeps a proof of each passed one, all in memory. A
 * get stores the hole's place and key in m_puzzles under a fresh token; a check takes that entry
 * out again, compares the x and appends a verification text, which consumeVerification later
 * removes. The calls therefore have to come in that order, and a failed check needs a new get.
 * Settings made on the object apply from the next request on.
 */
#include "api/TestCaptchaService.h"

#include <openssl/evp.h>

#include <QBuffer>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QRandomGenerator>
#include <QUuid>

namespace quibtest {

namespace {

// AES-128-ECB, PKCS#7, key = the first 16 UTF-8 bytes zero-filled; written
// here on OpenSSL directly so the client's helper is checked independently.
QByteArray ecb(const QByteArray& input, const QString& key, bool encrypt) {
    // The cut counts bytes, not characters. Shorter keys must grow to 16 because OpenSSL reads 16
    // bytes from the pointer whatever the array holds.
    QByteArray k = key.toUtf8().left(16);
    k.append(QByteArray(16 - k.size(), '\0'));
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    QByteArray out(input.size() + 32, '\0');
    int n = 0, m = 0;
    bool ok = EVP_CipherInit_ex(ctx, EVP_aes_128_ecb(), nullptr, reinterpret_cast<const unsigned char*>(k.constData()),
                                nullptr, encrypt ? 1 : 0) == 1 &&
              EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                               reinterpret_cast<const unsigned char*>(input.constData()), int(input.size())) == 1 &&
              EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &m) == 1;
    EVP_CIPHER_CTX_free(ctx);
    // Deciphering fails on a length that is no multiple of 16 or on wrong padding; the caller then
    // gets an empty array instead of partial output.
    if (!ok) return {};
    out.resize(n + m);
    return out;
}

QString png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}

} // namespace

TestCaptchaService::TestCaptchaService(TestApiServer& server) : m_server(server) {
    for (const char* action : {"captcha/get", "captcha/check"}) m_server.setAllowUnsigned(action, true);
    m_server.setHandler("captcha/get", [this](const RecordedRequest& r) { return get(r); });
    m_server.setHandler("captcha/check", [this](const RecordedRequest& r) { return check(r); });
}

QString TestCaptchaService::encipher(const QString& text, const QString& key) {
    return QString::fromLatin1(ecb(text.toUtf8(), key, true).toBase64());
}

// Text that can't be deciphered comes back empty, which check refuses as a bad point.
QString TestCaptchaService::decipher(const QString& base64, const QString& key) {
    return QString::fromUtf8(ecb(QByteArray::fromBase64(base64.toLatin1()), key, false));
}

// "success" follows from the code, so the two can't disagree. A Null `data` keeps "repData" in the
// envelope as null.
CannedReply TestCaptchaService::reply(const char* code, const QJsonValue& data, const QString& message) {
    QJsonObject envelope{{"repCode", QString::fromLatin1(code)}, {"repMsg", message}, {"success", QString(code) == kPassed}};
    envelope.insert("repData", data);
    return CannedReply::raw(QJsonDocument(envelope).toJson(QJsonDocument::Compact), "application/json;charset=UTF-8");
}

CannedReply TestCaptchaService::get(const RecordedRequest& r) {
    const QJsonObject body = QJsonDocument::fromJson(r.body).object();
    if (body.value("captchaType").toString() != "blockPuzzle") return reply(kBadRequest, QJsonValue::Null, "bad type");
    Puzzle p;
    // The random range is 57 to 262: the hole stays 10 pixels clear of a piece at the left edge,
    // and 262 + 47 = 309 still fits into 310. A preset place isn't range-checked and holds for one
    // puzzle.
    p.x = m_nextSolution >= 0 ? m_nextSolution
                              : int(QRandomGenerator::global()->bounded(kPieceWidth + 10, kWidth - kPieceWidth));
    m_nextSolution = -1;
    // Id128 gives 32 hex digits; 16 of them fill an AES-128 key exactly.
    if (m_keyed) p.key = QUuid::createUuid().toString(QUuid::Id128).left(16);
    const QString token = QStringLiteral("captcha-%1-%2").arg(++m_counter).arg(QUuid::createUuid().toString(QUuid::Id128));

    // A striped background with a grey hole where the piece belongs; the piece
    // is the same stripe cut out, as tall as the picture.
    QImage back(kWidth, kHeight, QImage::Format_ARGB32);
    {
        QPainter painter(&back);
        for (int x = 0; x < kWidth; x += 10) painter.fillRect(x, 0, 10, kHeight, QColor::fromHsv((x * 3) % 360, 120, 230));
        painter.fillRect(p.x, 60, kPieceWidth, kPieceWidth, QColor(80, 80, 80, 200));
    }
    QImage piece(kPieceWidth, kHeight, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so the parts above and below the piece must be cleared.
    piece.fill(Qt::transparent);
    {
        QPainter painter(&piece);
        painter.drawImage(QPoint(0, 60), back.copy(p.x, 60, kPieceWidth, kPieceWidth));
    }
    m_puzzles.insert(token, p);
    m_lastToken = token;
    QJsonObject data{{"originalImageBase64", png(back)}, {"jigsawImageBase64", png(piece)}, {"token", token},
                     {"result", false}};
    if (!p.key.isEmpty()) data.insert("secretKey", p.key);
    return reply(kPassed, data);
}

CannedReply TestCaptchaService::check(const RecordedRequest& r) {
    const QJsonObject body = QJsonDocument::fromJson(r.body).object();
    const QString token = body.value("token").toString();
    if (!m_puzzles.contains(token)) return reply(kUnknownToken, QJsonValue::Null, "验证码已失效，请重新获取");
    // Taken before the answer is judged, so a wrong or malformed point uses up the token too.
    const Puzzle p = m_puzzles.take(token); // one check per puzzle
    const QString sent = body.value("pointJson").toString();
    const QString point = p.key.isEmpty() ? sent : decipher(sent, p.key);
    m_answers.append(point);
    const QJsonObject xy = QJsonDocument::fromJson(point.toUtf8()).object();
    if (!xy.value("x").isDouble() || xy.value("y").toInt(-1) != 5)
        return reply(kBadRequest, QJsonValue::Null, "bad point");
    // The limit is inclusive: with the hole at 100 and a tolerance of 4, 96 and 104 pass and 104.5
    // fails.
    if (std::abs(xy.value("x").toDouble() - p.x) > m_tolerance) return reply(kWrongPlace, QJsonValue::Null, "验证失败");
    QJsonObject data{{"token", token}, {"result", true}};
    const QString key = m_keyInCheck ? p.key : QString();
    if (!key.isEmpty()) data.insert("secretKey", key);
    // Uses the point text exactly as the client wrote it; parsing and rewriting the JSON could
    // change its bytes and break the later comparison.
    const QString plain = token + "---" + point;
    m_verifications.append(key.isEmpty() ? plain : encipher(plain, key));
    return reply(kPassed, data);
}

bool TestCaptchaService::consumeVerification(const QString& text) { return m_verifications.removeOne(text); }

} // namespace quibtest
