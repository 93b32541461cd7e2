// Ports the tests hold: refused at once and no other server's for as long as
// they are held, whatever runs beside the suite; a test server listens on
// one beside its holder, and a server that stops keeps its port to come
// back on.
#include "api/TestApiServer.h"
#include "files/TestFileServer.h"
#include "im/TestIMServer.h"
#include "net/HeldPort.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <functional>

namespace {

// How a connection to the port ends: connected, or refused at once.
QAbstractSocket::SocketError connectTo(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (socket.waitForConnected(10000)) return QAbstractSocket::UnknownSocketError;
    return socket.error();
}
constexpr auto kConnected = QAbstractSocket::UnknownSocketError;
constexpr auto kRefused = QAbstractSocket::ConnectionRefusedError;

// Whether a server of another test, as Qt makes one, gets the port.
bool anotherServerGets(quint16 port) {
    QTcpServer other;
    return other.listen(QHostAddress::LocalHost, port);
}

} // namespace

TEST(HeldPorts, AHeldPortRefusesIsNoOtherServersAndServesTheServerStartedOnIt) {
    const quibtest::HeldPort held;
    ASSERT_NE(held.port(), 0);
    EXPECT_EQ(connectTo(held.port()), kRefused);
    EXPECT_FALSE(anotherServerGets(held.port()));
    {
        quibtest::TestFileServer files;
        ASSERT_TRUE(files.start(held.port()));
        EXPECT_EQ(files.port(), held.port());
        EXPECT_EQ(connectTo(held.port()), kConnected);
        quibtest::TestFileServer second;
        EXPECT_FALSE(second.start(held.port())) << "one server listens on a port";
    }
    EXPECT_EQ(connectTo(held.port()), kRefused) << "its server gone, the port is held still";
    EXPECT_FALSE(anotherServerGets(held.port()));
}

TEST(HeldPorts, AStoppedServerRefusesAndComesBackOnItsPortWhichNoOtherServerGets) {
    struct Case {
        const char* name;
        std::function<bool(quint16)> start;
        std::function<quint16()> port;
        std::function<void()> stop;
        std::function<bool()> comeBack;
    };
    quibtest::TestApiServer api;
    quibtest::TestIMServer im;
    quint16 imPort = 0;
    const Case cases[] = {
        {"API server", [&](quint16 p) { return api.start(p); }, [&] { return api.port(); }, [&] { api.stop(); },
         [&] { return api.resume(); }},
        {"IM server", [&](quint16 p) { return im.start(p); }, [&] { return imPort = im.port(); }, [&] { im.stop(); },
         [&] { return im.start(imPort); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.start(0));
        const quint16 port = c.port();
        ASSERT_NE(port, 0);
        EXPECT_EQ(connectTo(port), kConnected);
        c.stop();
        EXPECT_EQ(connectTo(port), kRefused);
        EXPECT_FALSE(anotherServerGets(port)) << "the stopped server's port";
        ASSERT_TRUE(c.comeBack());
        EXPECT_EQ(connectTo(port), kConnected);
    }
}
