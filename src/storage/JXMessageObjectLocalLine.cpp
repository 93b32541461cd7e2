// The lines this client writes into a conversation itself, all made and
// stored by one function, so none goes without its mark.

#include "storage/JXMessageObject.h"

#include "foundation/TimeUtil.h"

std::shared_ptr<JXMessageObject> JXMessageObject::writeLocalLine(const LocalLine& line, LocalLineShows shows) {
    // A line that shows an event is a copy of its own: the event stays as
    // it came, unmarked, whatever its receiver does with it next.
    std::shared_ptr<JXMessageObject> m = line.event ? line.event->copyModel() : std::make_shared<JXMessageObject>();
    if (!line.event) {
        m->setMsgId();
        m->chatType = 1;
        m->setFromUserId(line.fromUserId);
        m->fromUserName = line.fromUserName;
        m->setToUserId(line.toUserId);
        m->toUserName = line.toUserName;
    }
    if (line.timeSend.isValid()) m->timeSend = line.timeSend;
    else if (!line.event) m->timeSend = TimeUtil::now();
    m->type = line.type;
    m->content = line.content;
    m->isSend = qint64(1);
    m->isRead = qint64(1);
    m->generalMark |= kMarkLocalLine;
    bool stored = false;
    switch (shows) {
    case LocalLineShows::Quiet: stored = m->insert(QString()); break;
    case LocalLineShows::Announced: stored = m->insertAnnouncing(QString(), RowOnly); break;
    case LocalLineShows::WithPreview: stored = m->insertAnnouncing(QString(), WithPreview); break;
    }
    return stored ? m : nullptr;
}
