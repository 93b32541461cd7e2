#pragma once

#include "api/TestApiServer.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

namespace quibtest {

// The slider captcha service, plugged into a TestApiServer. Its requests are
// JSON bodies without signing, answered in the captcha envelope
// {"repCode", "repMsg", "repData"}:
//   "captcha/get"   draws a puzzle: a background picture with a hole at a
//                   hidden x and the piece (PNG, Base64), a token and, unless
//                   switched off, a per-puzzle key
//   "captcha/check" reads "pointJson" (deciphered under the puzzle's key),
//                   passes when its x lies within the tolerance of the hole;
//                   a token answers one check only
// A passed check leaves its verification text ("token---pointJson",
// enciphered under the key the check reply carries) for the SMS request to
// use up once.
class TestCaptchaService {
public:
    static constexpr char kPassed[] = "0000";
    static constexpr char kWrongPlace[] = "6111";
    static constexpr char kUnknownToken[] = "6110";
    static constexpr char kBadRequest[] = "6112";
    static constexpr int kWidth = 310;
    static constexpr int kHeight = 155;
    static constexpr int kPieceWidth = 47;

    explicit TestCaptchaService(TestApiServer& server);

    // Puzzles carry a key (answers travel enciphered) unless switched off.
    void setKeyed(bool keyed) { m_keyed = keyed; }
    // The check reply carries the puzzle's key (so the verification text is
    // enciphered) unless switched off.
    void setKeyInCheckReply(bool on) { m_keyInCheck = on; }
    // How far the dropped x may lie from the hole.
    void setTolerance(double points) { m_tolerance = points; }
    // The hole of the next puzzle (else a random place).
    void setNextSolution(int x) { m_nextSolution = x; }

    // The hole of an open puzzle; -1 for an unknown token.
    int solution(const QString& token) const { return m_puzzles.contains(token) ? m_puzzles.value(token).x : -1; }
    QString lastToken() const { return m_lastToken; }
    // The point texts the checks carried, deciphered, in order.
    const QStringList& answers() const { return m_answers; }
    // Verification texts of passed checks not used up yet.
    const QStringList& verifications() const { return m_verifications; }
    // Uses up a verification text; false when it is not one of them.
    bool consumeVerification(const QString& text);

    static QString decipher(const QString& base64, const QString& key);
    static QString encipher(const QString& text, const QString& key);

private:
    struct Puzzle { int x = 0; QString key; };
    CannedReply get(const RecordedRequest& r);
    CannedReply check(const RecordedRequest& r);
    static CannedReply reply(const char* code, const QJsonValue& data, const QString& message = {});

    TestApiServer& m_server;
    bool m_keyed = true;
    bool m_keyInCheck = true;
    double m_tolerance = 4;
    int m_nextSolution = -1;
    int m_counter = 0;
    QHash<QString, Puzzle> m_puzzles;
    QString m_lastToken;
    QStringList m_answers;
    QStringList m_verifications;
};

} // namespace quibtest
