#pragma once

#include <QtGlobal>

#include <memory>

class QTcpServer;

namespace quibtest {

// A TCP port on 127.0.0.1 held for this object's whole life: bound but not
// listening, so a connection to it is refused at once, and no other socket
// takes it meanwhile (a server of another test asking for any free port
// never gets it). A server listens on it beside its holders (listen());
// when that server stops, the port refuses again and is still held, so the
// server can come back on it.
class HeldPort {
public:
    // `port` held beside whoever holds it already; 0: any free port.
    explicit HeldPort(quint16 port = 0);
    ~HeldPort();
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;

    // The held port; 0 when none could be held.
    quint16 port() const { return m_port; }

    // `server` listening on 127.0.0.1:`port` beside the port's holders;
    // false when it cannot bind there or another server already listens.
    static bool listen(QTcpServer& server, quint16 port);
    // `server` listening on `port` (0: any free one), which `hold` holds
    // from then on (made when it holds none or another port), so that the
    // server can stop and come back on it.
    static bool listen(QTcpServer& server, std::unique_ptr<HeldPort>& hold, quint16 port);

private:
    int m_fd = -1;
    quint16 m_port = 0;
};

} // namespace quibtest
