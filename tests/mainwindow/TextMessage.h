#pragma once

// A peer's text as the IM server relays it: the one builder the main
// window's fixtures and tests make their messages with (a test sets what
// else its message carries on the result).
#include "im/Message.pb.h"

#include <QDateTime>
#include <QString>

namespace mainwindowtest {

// `from`'s text to `to` (an account or a group's jid), sent at `sentMs`
// (milliseconds since 1970).
inline Message::ChatMessage textMessage(const QString& from, const QString& to, const QString& text, const QString& id,
                                        qint64 sentMs = QDateTime::currentMSecsSinceEpoch()) {
    Message::ChatMessage m;
    m.mutable_messagehead()->set_from((from + "/mac").toStdString());
    m.mutable_messagehead()->set_to(to.toStdString());
    m.mutable_messagehead()->set_messageid(id.toStdString());
    m.set_fromuserid(from.toStdString());
    m.set_fromusername("Peer");
    m.set_touserid(to.toStdString());
    m.set_type(1);
    m.set_content(text.toStdString());
    m.set_timesend(sentMs);
    return m;
}

} // namespace mainwindowtest
