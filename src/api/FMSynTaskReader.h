#pragma once

#include "http/FMError.h"
#include "storage/JXSynTask.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

// The reading side of a conversation's sync tasks, for a screen that shows
// the conversation. `open` reads the tasks (highest start first) and keeps
// those whose gap is still empty; every other task is deleted. `fetchNext`
// pages the first kept task's gap from its end with the history-by-number
// endpoint: a page's messages are stored and the task narrowed to the
// page's last number (`updateEndSeqNo`); an empty page ends the task, which
// is deleted and dropped from the list, and the next call goes on with the
// next task. Made with std::make_shared; a page that answers after the
// reader is gone changes nothing.
class FMSynTaskReader : public std::enable_shared_from_this<FMSynTaskReader> {
public:
    struct Page {
        qsizetype stored = 0;     // messages of the page
        bool taskEnded = false;   // the task was deleted
        FMError error;            // the request failed: the task stays as it was
    };

    FMSynTaskReader(const QString& conversationId, bool isGroup);

    // A page item's field (number, send time): its own, else its message's.
    static QVariant itemValue(const QVariantMap& item, const QString& key);

    const JXSynTask::Tasks& open();
    const JXSynTask::Tasks& tasks() const { return m_tasks; }

    // Asks for one page of the first task; false (and no call of `done`)
    // when there is no task left or a page is already out.
    bool fetchNext(std::function<void(const Page&)> done);

    qint64 pageSize = 50;
    // An account's feed: asked by its id in the room form, stored as the
    // one-to-one conversation it is.
    bool asksAsRoom = false;

private:
    void took(const std::shared_ptr<JXSynTask>& task, const QVariantList& items, Page& page);

    QString m_conversationId;
    bool m_isGroup = false;
    bool m_busy = false;
    JXSynTask::Tasks m_tasks;
};
