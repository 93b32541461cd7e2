/*
 * Reserves a loopback TCP port by binding a socket that never listens, and starts a QTcpServer on
 * a second socket bound to the same port. Both sockets set SO_REUSEPORT before bind(), which is
 * what lets them coexist. After a successful listen() the server owns its descriptor, while the
 * holder's stays open until the holder is destroyed.
 */
#include "net/HeldPort.h"

#include <QTcpServer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quibtest {

namespace {

sockaddr_in loopback(quint16 port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A socket bound to `port` (0: any free one) that shares the port only with
// the sockets of this user that share it on purpose; -1 on failure.
int sharedSocket(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int on = 1;
    const sockaddr_in a = loopback(port);
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0 ||
        ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

quint16 boundPort(int fd) {
    sockaddr_in a{};
    socklen_t size = sizeof a;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0) return 0;
    return ntohs(a.sin_port);
}

// Shared listeners would split the connections between them.
bool someoneListens(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const sockaddr_in a = loopback(port);
    const bool answered = ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return answered;
}

} // namespace

HeldPort::HeldPort(quint16 port) : m_fd(sharedSocket(port)) {
    m_port = m_fd >= 0 ? boundPort(m_fd) : 0;
}

HeldPort::~HeldPort() {
    if (m_fd >= 0) ::close(m_fd);
}

bool HeldPort::listen(QTcpServer& server, quint16 port) {
    if (port == 0) return false;
    const int fd = sharedSocket(port);
    if (fd < 0) return false;
    // The probe has to run before ::listen(): afterwards it would reach this very socket and
    // report the port as taken. Once setSocketDescriptor() succeeds the server owns fd, so it is
    // closed here on failure alone.
    if (someoneListens(port) || ::listen(fd, SOMAXCONN) != 0 || !server.setSocketDescriptor(fd)) {
        ::close(fd);
        return false;
    }
    return true;
}

bool HeldPort::listen(QTcpServer& server, std::unique_ptr<HeldPort>& hold, quint16 port) {
    // Port 0 keeps an existing hold, so a server restarted with 0 returns to the port it had.
    if (!hold || (port != 0 && hold->port() != port)) hold = std::make_unique<HeldPort>(port);
    return listen(server, hold->port());
}

} // namespace quibtest
