// The test IM server's framing, checked byte by byte against the protocol's
// worked example with a raw socket and masking written out here by hand, so
// the server is not only checked by the client code it shares.
#include "ImTestSupport.h"

#include "foundation/FMBuildSettings.h"
#include "im/Message.pb.h"
#include "im/TestIMServer.h"

#include <QCryptographicHash>
#include <QTcpSocket>

using namespace im_test;

namespace {

QString md5Hex(const QString& s) {
    return QString::fromLatin1(QCryptographicHash::hash(s.toUtf8(), QCryptographicHash::Md5).toHex());
}

// The session mask as the protocol defines it: |number + (hash(md5(company)) & K)|.
quint32 sessionMask(qint64 number) {
    qint32 h = 0;
    for (QChar c : md5Hex(FMBuildSettings::companyName())) h = qint32(quint32(h) * 31u + c.unicode());
    const qint32 s = qint32(quint32(number) + (quint32(h) & FMBuildSettings::kIMMaskBits));
    return quint32(s < 0 ? -qint64(s) : qint64(s));
}

QByteArray handFrame(int command, const QByteArray& body, quint32 mask, bool masked) {
    const quint32 l = quint32(body.size());
    const quint32 key = masked ? (l ^ mask) : l;
    const quint16 c = quint16((quint32(command) ^ key) & 0xFFFF);
    QByteArray f;
    f.append(char(4));
    f.append(char(c >> 8)).append(char(c & 0xFF));
    f.append(char(l >> 24)).append(char(l >> 16)).append(char(l >> 8)).append(char(l));
    f.append(body);
    if (l > 0) f[f.size() - 1] = char(uchar(f[f.size() - 1]) ^ (c & 0xFF));
    return f;
}

struct RawFrame {
    quint16 wireCommand = 0;
    int command = 0;
    QByteArray body;       // unmasked
    QByteArray raw;        // as received
};

std::optional<RawFrame> readFrame(QTcpSocket& s, quint32 mask, bool masked) {
    if (!waitFor([&] { return s.bytesAvailable() >= 7; })) return std::nullopt;
    const QByteArray header = s.peek(7);
    const quint32 l = (quint32(uchar(header[3])) << 24) | (quint32(uchar(header[4])) << 16) |
                      (quint32(uchar(header[5])) << 8) | quint32(uchar(header[6]));
    if (!waitFor([&] { return s.bytesAvailable() >= qint64(7 + l); })) return std::nullopt;
    RawFrame f;
    f.raw = s.read(7 + l);
    f.wireCommand = quint16((uchar(f.raw[1]) << 8) | uchar(f.raw[2]));
    const quint32 key = masked ? (l ^ mask) : l;
    f.command = qint16(quint16((f.wireCommand ^ key) & 0xFFFF));
    f.body = f.raw.mid(7);
    if (l > 0) f.body[l - 1] = char(uchar(f.body[l - 1]) ^ (f.wireCommand & 0xFF));
    return f;
}

QByteArray authBody(const QString& user, const QString& token) {
    Message::AuthMessage a;
    const QString from = user + "/mac";
    a.mutable_messagehead()->set_from(from.toStdString());
    a.mutable_messagehead()->set_messageid("auth-1");
    a.mutable_messagehead()->set_chattype(5);
    a.set_token(token.toStdString());
    a.set_version(4);
    const QString apiKey = md5Hex(FMBuildSettings::clientApiKey());
    const QString appName = md5Hex(QString::fromLatin1(FMBuildSettings::kProductName));
    const QString company = md5Hex(FMBuildSettings::companyName());
    a.set_apikey(apiKey.toStdString());
    a.set_appname(appName.toStdString());
    a.set_companyname(company.toStdString());
    a.set_secret(md5Hex(from + token + apiKey + appName + company).toStdString());
    const std::string s = a.SerializeAsString();
    return QByteArray(s.data(), qsizetype(s.size()));
}

} // namespace

class TestServerFraming : public ImTest {
protected:
    void connectRaw() {
        raw.connectToHost(QStringLiteral("127.0.0.1"), server.port());
        ASSERT_TRUE(waitFor([&] { return raw.state() == QAbstractSocket::ConnectedState; }));
    }
    QTcpSocket raw;
};

TEST_F(TestServerFraming, WritesTheWorkedExampleBeforeAuthentication) {
    server.scriptAuth(QStringLiteral("raw"), {{0}});   // answered, not accepted: no mask
    connectRaw();
    const QByteArray auth = authBody(QStringLiteral("raw"), QStringLiteral("t"));
    raw.write(handFrame(5, auth, 0, false));
    auto reply = readFrame(raw, 0, false);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->command, 6);
    Message::AuthRespMessageProBuf r;
    ASSERT_TRUE(r.ParseFromArray(reply->body.constData(), int(reply->body.size())));
    EXPECT_EQ(r.status(), 0);

    // Command 10 with a body of 300 bytes: bytes 1-2 are 0x01 0x26 and the
    // body's last byte is XORed with 0x26.
    QByteArray body(300, '\0');
    for (int i = 0; i < 300; ++i) body[i] = char(i * 7 + 3);
    server.sendFrame(QStringLiteral("raw"), 10, body);
    auto f = readFrame(raw, 0, false);
    ASSERT_TRUE(f);
    ASSERT_EQ(f->raw.size(), 307);
    EXPECT_EQ(uchar(f->raw[0]), 4);
    EXPECT_EQ(uchar(f->raw[1]), 0x01);
    EXPECT_EQ(uchar(f->raw[2]), 0x26);
    EXPECT_EQ(f->raw.mid(3, 4), QByteArray::fromHex("0000012c"));
    EXPECT_EQ(f->raw.mid(7, 299), body.left(299));
    EXPECT_EQ(uchar(f->raw[306]), uchar(body[299]) ^ 0x26);
    EXPECT_EQ(f->command, 10);
    EXPECT_EQ(f->body, body);
}

TEST_F(TestServerFraming, ReadsAndWritesWithTheSessionMaskWhateverTheChunking) {
    server.scriptAuth(QStringLiteral("raw"), {{1, false, QString(), QStringLiteral("987654321")}});
    connectRaw();
    // The authentication, one byte at a time.
    const QByteArray auth = handFrame(5, authBody(QStringLiteral("raw"), QStringLiteral("t")), 0, false);
    for (char byte : auth) {
        raw.write(&byte, 1);
        raw.flush();
        settle();
    }
    auto reply = readFrame(raw, 0, false);   // the answer itself travels before the mask
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->command, 6);
    Message::AuthRespMessageProBuf r;
    ASSERT_TRUE(r.ParseFromArray(reply->body.constData(), int(reply->body.size())));
    ASSERT_EQ(r.status(), 1);
    ASSERT_EQ(r.mcode(), "987654321");
    const quint32 mask = sessionMask(987654321);

    // A chat frame masked with L XOR M, in two pieces split inside the header.
    Message::ChatMessage chat;
    chat.mutable_messagehead()->set_from("raw/mac");
    chat.mutable_messagehead()->set_messageid("m-1");
    chat.mutable_messagehead()->set_chattype(1);
    chat.set_fromuserid("raw");
    chat.set_touserid("someone");
    chat.set_type(1);
    chat.set_content("masked");
    const std::string body = chat.SerializeAsString();
    const QByteArray frame = handFrame(10, QByteArray(body.data(), qsizetype(body.size())), mask, true);
    raw.write(frame.left(4));
    raw.flush();
    settle();
    raw.write(frame.mid(4));

    auto ack = readFrame(raw, mask, true);
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->command, 100);
    Message::CommonSuccessProBuf s;
    ASSERT_TRUE(s.ParseFromArray(ack->body.constData(), int(ack->body.size())));
    EXPECT_EQ(s.messagehead().messageid(), "m-1");
    EXPECT_EQ(s.seqno(), 1);
    EXPECT_EQ(server.offlineQueued(QStringLiteral("someone")), 1);

    // The login conflict has no body: only its command field is masked.
    server.sendLoginConflict(QStringLiteral("raw"));
    auto conflict = readFrame(raw, mask, true);
    ASSERT_TRUE(conflict);
    EXPECT_EQ(conflict->command, -3);
    EXPECT_EQ(conflict->raw.mid(3, 4), QByteArray(4, '\0'));
}

TEST_F(TestServerFraming, RefusesAuthenticationWithWrongDigests) {
    connectRaw();
    Message::AuthMessage a;
    const std::string good = authBody(QStringLiteral("raw"), QStringLiteral("t")).toStdString();
    ASSERT_TRUE(a.ParseFromString(good));
    a.set_secret(md5Hex(QStringLiteral("something else")).toStdString());
    const std::string bad = a.SerializeAsString();
    raw.write(handFrame(5, QByteArray(bad.data(), qsizetype(bad.size())), 0, false));
    auto reply = readFrame(raw, 0, false);
    ASSERT_TRUE(reply);
    Message::AuthRespMessageProBuf r;
    ASSERT_TRUE(r.ParseFromArray(reply->body.constData(), int(reply->body.size())));
    EXPECT_EQ(r.status(), -1);
    EXPECT_FALSE(server.isOnline(QStringLiteral("raw")));
}

// A room keeps every period of a member's membership, across a restart: a
// member who left and came back reads what the room took while she was in
// (and before she first joined), nothing of what it took while she was out.
TEST(TestServerRooms, AReturningMemberReadsOnlyWhatCameWhileSheWasInAlsoAfterARestart) {
    qint64 clock = 1700000000000;
    const QString room = QStringLiteral("periods-room-0001"), her = QStringLiteral("10000003"),
                  writer = QStringLiteral("10000002");
    quibtest::TestIMServer server;
    server.setClock([&clock] { return clock; });
    server.addRoomMember(room, writer);
    QList<QPair<qint64, bool>> taken; // when each text was taken, and whether she reads it
    const auto write = [&](bool reads) {
        clock += 1000;
        Message::ChatMessage m;
        m.mutable_messagehead()->set_to(room.toStdString());
        m.set_fromuserid(writer.toStdString());
        m.set_touserid(room.toStdString());
        m.set_type(1);
        m.set_content("words");
        ASSERT_GT(server.postGroupMessage(m), 0);
        taken << qMakePair(clock, reads);
    };
    write(true); // before her first join
    clock += 1000;
    server.addRoomMember(room, her);
    write(true);
    for (int round = 0; round < 2; ++round) {
        clock += 1000;
        server.removeRoomMember(room, her);
        write(false);
        clock += 1000;
        server.addRoomMember(room, her);
        write(true);
    }
    quibtest::TestIMServer restarted;
    restarted.restoreState(server.state());
    for (const quibtest::TestIMServer* s : {&server, &restarted})
        for (qsizetype i = 0; i < taken.size(); ++i)
            EXPECT_EQ(s->readsRoom(room, her, taken[i].first), taken[i].second)
                << (s == &server ? "running, text " : "restarted, text ") << i;
}
