/*
 * Fills the gaps in a conversation's stored history, one page per call, from the upper end of the
 * first task downwards. open loads the tasks, fetchNext sends the request, and took stores the
 * page and then either lowers the task's end or deletes the task. m_busy keeps requests from
 * overlapping.
 */
#include "api/FMSynTaskReader.h"

#include "api/FMHistoryAPI.h"
#include "api/FMSeqNoHistoryAPI.h"
#include "foundation/FMLog.h"

#include <QJsonDocument>
#include <QJsonObject>

QVariant FMSynTaskReader::itemValue(const QVariantMap& item, const QString& key) {
    const QVariant own = item.value(key);
    if (own.isValid() && !own.isNull()) return own;
    const QVariant message = item.value(QStringLiteral("message"));
    // The message may be a map or JSON text; text that does not parse gives an empty map and so an
    // invalid value.
    const QVariantMap m = message.typeId() == QMetaType::QVariantMap
                              ? message.toMap()
                              : QJsonDocument::fromJson(message.toString().toUtf8()).object().toVariantMap();
    return m.value(key);
}

FMSynTaskReader::FMSynTaskReader(const QString& conversationId, bool isGroup)
    : m_conversationId(conversationId), m_isGroup(isGroup) {}

const JXSynTask::Tasks& FMSynTaskReader::open() {
    m_tasks = JXSynTask::openTasksOfConversation(m_conversationId);
    return m_tasks;
}

bool FMSynTaskReader::fetchNext(std::function<void(const Page&)> done) {
    if (m_busy || m_tasks.isEmpty()) return false;
    const std::shared_ptr<JXSynTask> task = m_tasks.first();
    auto api = std::make_shared<FMQueryMessagesBySeqNoAPI>();
    api->conversationId = m_conversationId;
    api->isGroup = m_isGroup || asksAsRoom;
    api->startSeqNo = task->startSeqNo;
    api->endSeqNo = task->endSeqNo;
    api->pageIndex = 0;   // the gap narrows from its end after each page
    api->pageSize = pageSize;
    m_busy = true;
    // Held weakly, so a pending request does not keep the reader alive; once it is gone, done is
    // not called either.
    std::weak_ptr<FMSynTaskReader> weak = weak_from_this();
    api->onPage = [weak, task, done = std::move(done)](const FMQueryMessagesBySeqNoAPI::Page& reply) {
        const auto self = weak.lock();
        if (!self) return;
        // Cleared before done runs, so done may ask for the next page itself.
        self->m_busy = false;
        Page page;
        page.error = reply.error;
        if (reply.error.isSuccess()) self->took(task, reply.items, page);
        if (done) done(page);
    };
    api->request()();
    return true;
}

void FMSynTaskReader::took(const std::shared_ptr<JXSynTask>& task, const QVariantList& items, Page& page) {
    const auto end = [&] {
        task->delete_();
        m_tasks.removeAll(task);
        page.taskEnded = true;
    };
    if (items.isEmpty()) return end();
    // Stored before the task changes, so the gap is not narrowed past messages that were not yet
    // handed to storage.
    FMGetRoamingMessageListAPI::storeHistory(items, m_conversationId, m_isGroup);
    page.stored = items.size();

    const QVariantMap last = items.last().toMap();
    // The last item sets the new end. For a gap from 100 to 200, a page ending at 150 leaves 100
    // to 150; one ending at 100 or 200 ends the task.
    const qint64 newEnd = itemValue(last, QStringLiteral("seqNo")).toLongLong();
    // A page that does not narrow the gap would be asked for again and again.
    if (newEnd <= task->startSeqNo.toLongLong() || newEnd >= task->endSeqNo.toLongLong()) {
        qCWarning(lcApi) << "sync task: a page did not narrow its gap; the task ends";
        return end();
    }
    task->endSeqNo = QString::number(newEnd);
    double sent = itemValue(last, QStringLiteral("timeSend")).toDouble();
    // Values from 1e12 up are taken as milliseconds: 1700000000000 becomes 1700000000, while a
    // time in seconds stays as it is.
    if (sent >= 1e12) sent /= 1000.0;
    task->endTime = sent;
    task->updateEndSeqNo();
}
