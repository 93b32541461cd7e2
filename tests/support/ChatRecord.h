#pragma once

// A chat record of another account as its client writes it, with a fresh
// message id.

#include "im/Message.pb.h"

#include <QString>
#include <QUuid>

namespace quibtest {

inline Message::ChatMessage chatRecord(const QString& from, const QString& to, int type, const QString& content,
                                       qint64 timeSendMs, int chatType) {
    const auto bytes = [](const QString& s) { return s.toStdString(); };
    Message::ChatMessage m;
    auto* head = m.mutable_messagehead();
    head->set_from(bytes(from + "/pc"));
    head->set_to(bytes(to));
    head->set_messageid(bytes(QUuid::createUuid().toString(QUuid::Id128)));
    head->set_chattype(chatType);
    m.set_fromuserid(bytes(from));
    m.set_fromusername(bytes(from + "-nick"));
    m.set_touserid(bytes(to));
    m.set_type(type);
    m.set_content(bytes(content));
    m.set_timesend(timeSendMs);
    return m;
}

} // namespace quibtest
