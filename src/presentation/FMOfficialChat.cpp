/*
 * Runs an official account's conversation by filling the chat's history table from the store and
 * the server. open() and olderRequested() choose between an open sync task, the stored pages and a
 * stretch below the oldest row. Each server reply is followed by reloadKeeping(), which brings the
 * table back to at least the length it should have, and then olderRowsAdded() tells the view how
 * many rows came in. Replies check m_alive before they touch the model. The highest number seen is
 * kept in the conversation's record as rows arrive.
 */
#include "presentation/FMOfficialChat.h"

#include "api/FMHistoryAPI.h"
#include "api/FMOfficialAPIs.h"
#include "api/FMSeqNoHistoryAPI.h"
#include "api/FMSynTaskReader.h"
#include "foundation/FMChanges.h"
#include "presentation/FMChatHistoryModel.h"
#include "presentation/FMChatInput.h"
#include "presentation/FMChatSender.h"
#include "presentation/FMChatViewModel.h"
#include "storage/JXMessageObject.h"
#include "storage/JXSeqNoModel.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

namespace {

constexpr int kArticleType = 80;

// Empty or non-numeric text converts to 0, so callers take only values above 0 as real sequence
// numbers.
qint64 seqOf(const JXMessageObject& m) { return m.seqNo.toLongLong(); }

} // namespace

FMOfficialChatModel::FMOfficialChatModel(const FMOfficialAccountsModel& account, FMChatViewModel* chat,
                                         FMChatSender* sender, std::shared_ptr<JXTimerSource> clock, QObject* parent)
    : QObject(parent), m_account(account), m_chat(chat), m_sender(sender),
      m_clock(clock ? std::move(clock) : JXTimerSource::shared()) {
    // A menu reply names no account: the one open conversation takes it.
    m_menuToken = FMOfficialAccountsManager::sharedManager()->menuListSubject().subscribe(
        [this](const QList<FMOfficialAccountsMenuModel>& menu) {
            m_menu = menu;
            Q_EMIT menuChanged(m_menu);
        });
    if (FMChatHistoryModel* rows = history()) {
        // Rows come in by a reset or by insertion; listening to both keeps the stored maximum in
        // step with the table.
        connect(rows, &QAbstractItemModel::modelReset, this, &FMOfficialChatModel::noteHighestSeqNo);
        connect(rows, &QAbstractItemModel::rowsInserted, this, &FMOfficialChatModel::noteHighestSeqNo);
    }
}

// Pending replies hold only a weak reference to m_alive. A false value or an expired pointer makes
// them return before they use `this`.
FMOfficialChatModel::~FMOfficialChatModel() {
    *m_alive = false;
    if (m_lockTimer) m_lockTimer->invalidate();
}

FMChatHistoryModel* FMOfficialChatModel::history() const { return m_chat ? m_chat->history() : nullptr; }

int FMOfficialChatModel::openTaskCount() const { return m_tasks ? int(m_tasks->tasks().size()) : 0; }

// The tasks must be read before the choice at the end, which depends on openTaskCount(). A new
// reader is made at each call, so the tasks are read afresh.
void FMOfficialChatModel::open() {
    FMOfficialAccountsManager::sharedManager()->officialAccountsMenuListToMpId(m_account.mpId);
    m_tasks = std::make_shared<FMSynTaskReader>(conversationId(), false);
    m_tasks->pageSize = kPageSize;
    m_tasks->asksAsRoom = true;
    m_tasks->open();
    noteHighestSeqNo();
    syncFeed();
    FMChatHistoryModel* rows = history();
    // All three conditions are needed: an empty table whose record already has a maximum above 0
    // does not ask for the first stretch, but goes on to the open tasks.
    if (rows && rows->rowCount() == 0 && !hasStoredMaximum()) {
        fetchStretch();
        return;
    }
    if (openTaskCount() > 0) fetchTaskPage();
}

bool FMOfficialChatModel::olderRequested() {
    if (m_topLocked) return true;
    // The lock is set before the source is chosen, so it also spaces out stored pages: after a
    // false answer, further requests within 2 seconds are answered true and read nothing.
    m_topLocked = true;
    const std::weak_ptr<bool> alive = m_alive;
    // The lock ends by time alone, whether or not the page has arrived. A stretch still on its way
    // is held back separately by m_stretchOut.
    m_lockTimer = m_clock->schedule(kTopLock, false, [this, alive] {
        if (alive.lock() && *alive.lock()) m_topLocked = false;
    });
    if (openTaskCount() > 0) {
        fetchTaskPage();
        return true;
    }
    // Stored rows come before the server's stretch: while the table has older ones, the caller
    // reads them.
    if (history() && history()->hasOlder()) return false;
    fetchStretch();
    return true;
}

void FMOfficialChatModel::syncFeed() {
    if (conversationId().isEmpty()) return;
    auto api = std::make_shared<FMAccountFeedSyncAPI>();
    api->receiver = conversationId();
    // The request gets its own share of the clock, so it can ask for the time without reaching
    // into this model.
    const std::shared_ptr<JXTimerSource> clock = m_clock;
    api->clock = [clock] { return clock->now(); };
    const std::weak_ptr<bool> alive = m_alive;
    api->onPage = [this, alive](const QVariantList& items, const FMError& error) {
        if (!alive.lock() || !*alive.lock() || !error.isSuccess() || items.isEmpty()) return;
        FMChatHistoryModel* rows = history();
        if (!rows) return;
        const int before = rows->rowCount();
        // A plain reload may show fewer rows than were loaded; asking for the former count keeps
        // the pages the user had already scrolled through.
        reloadKeeping(before);
        // A first page: the newest row in view.
        if (before == 0 && rows->rowCount() > 0) Q_EMIT olderRowsAdded(rows->rowCount());
    };
    api->request()();
}

void FMOfficialChatModel::fetchTaskPage() {
    if (!m_tasks) return;
    const std::weak_ptr<bool> alive = m_alive;
    const bool asked = m_tasks->fetchNext([this, alive](const FMSynTaskReader::Page& page) {
        if (!alive.lock() || !*alive.lock() || !page.error.isSuccess() || page.stored == 0) return;
        FMChatHistoryModel* rows = history();
        if (!rows) return;
        const int before = rows->rowCount();
        // With 20 rows shown and 5 messages stored, older pages are read until at least 25 rows
        // are there. The signal then gives the real growth, which can differ from 5.
        reloadKeeping(before + int(page.stored));
        Q_EMIT olderRowsAdded(rows->rowCount() - before);
    });
    // Counted only when the reader says a request went out.
    if (asked) ++m_serverRequests;
}

void FMOfficialChatModel::fetchStretch() {
    // One stretch at a time: a second request before the reply would ask for the same range again.
    if (m_stretchOut || conversationId().isEmpty()) return;
    auto api = std::make_shared<FMQueryMessagesBySeqNoAPI>();
    // An account's feed is asked for by its chat id in the room form; its
    // messages are one-to-one and stored as such.
    api->conversationId = conversationId();
    api->isGroup = true;
    api->startSeqNo = QStringLiteral("0");
    // With 57 as the oldest number shown, the range asked for is "0" to "57"; with no numbered row
    // it ends at kUnknownEnd.
    api->endSeqNo = oldestShownSeqNo();
    api->pageIndex = 0;
    api->pageSize = kPageSize;
    api->reportsFailure = false;
    m_stretchOut = true;
    ++m_serverRequests;
    const std::weak_ptr<bool> alive = m_alive;
    api->onPage = [this, alive](const FMQueryMessagesBySeqNoAPI::Page& page) {
        if (!alive.lock() || !*alive.lock()) return;
        // Cleared before the error check; otherwise one failed reply would block every later
        // stretch.
        m_stretchOut = false;
        // A failure keeps everything as it was; the next rest at the top asks again.
        if (!page.error.isSuccess()) return;
        if (page.items.isEmpty()) {
            m_showHeaderPull = false;
            return;
        }
        // The opening sync may have shown the same messages meanwhile: only
        // those below the oldest row shown now are new rows.
        const qint64 oldest = oldestShownSeqNo().toLongLong();
        // Counted before the reload, which can change the oldest row. With 57 the oldest shown and
        // a page holding 40 to 57, 17 of the 18 items are new, as 57 itself is already there.
        // Items without a usable number count as new.
        int below = 0;
        for (const QVariant& item : page.items) {
            const qint64 seq = FMSynTaskReader::itemValue(item.toMap(), QStringLiteral("seqNo")).toLongLong();
            if (seq <= 0 || seq < oldest) ++below;
        }
        FMGetRoamingMessageListAPI::storeHistory(page.items, conversationId(), false);
        // A full page of 20 suggests that more may follow; a shorter one is taken as the last.
        m_showHeaderPull = page.items.size() >= kPageSize;
        FMChatHistoryModel* rows = history();
        if (!rows) return;
        const int before = rows->rowCount();
        reloadKeeping(before + below);
        Q_EMIT olderRowsAdded(rows->rowCount() - before);
    };
    api->request()();
}

void FMOfficialChatModel::reloadKeeping(int count) {
    FMChatHistoryModel* rows = history();
    if (!rows) return;
    rows->reload();
    // Stops at the wanted count or at the end of the store, so a count set too high does no harm.
    while (rows->rowCount() < count && rows->hasOlder()) {
        const int before = rows->rowCount();
        rows->fetchOlder();
        // Without this check, a page that adds no row while hasOlder() stays true would loop
        // forever.
        if (rows->rowCount() == before) break;
    }
}

QString FMOfficialChatModel::oldestShownSeqNo() const {
    const FMChatHistoryModel* rows = history();
    // Takes the first numbered row from the top, so it relies on the table running from oldest to
    // newest. Rows without a number are passed over.
    if (rows)
        for (int i = 0; i < rows->rowCount(); ++i)
            if (const Message m = rows->messageAt(i); m && seqOf(*m) > 0) return QString::number(seqOf(*m));
    return QString::fromLatin1(kUnknownEnd);
}

// A missing record gives an empty text, which converts to 0 and so counts as no maximum.
bool FMOfficialChatModel::hasStoredMaximum() const { return storedMaxSeqNo().toLongLong() > 0; }

QString FMOfficialChatModel::storedMaxSeqNo() const {
    const auto record = JXSeqNoModel::read(conversationId());
    return record ? record->maxSeqNo : QString();
}

void FMOfficialChatModel::noteHighestSeqNo() {
    // The account's own record: each account's feed is numbered on its own.
    const FMChatHistoryModel* rows = history();
    if (!rows || conversationId().isEmpty()) return;
    Message highest;
    for (int i = 0; i < rows->rowCount(); ++i) {
        const Message m = rows->messageAt(i);
        if (m && seqOf(*m) > 0 && (!highest || seqOf(*m) > seqOf(*highest))) highest = m;
    }
    if (!highest) return;
    auto record = JXSeqNoModel::read(conversationId());
    // The maximum only rises: with 120 stored, a highest row of 118 writes nothing and 125
    // replaces it. Without a record nothing is written, as none is created here.
    if (!record || record->maxSeqNo.toLongLong() >= seqOf(*highest)) return;
    record->maxSeqNo = QString::number(seqOf(*highest));
    // Number and time come from the same message, so the pair in the record stays consistent.
    record->maxTime = highest->timeSend;
    record->updateMaxSeqNo();
}

QList<FMOfficialChatModel::Message> FMOfficialChatModel::sendIt(const QList<FMChatTextViewInputInfo>& items,
                                                                FMChatSender::Outcome* outcome) {
    FMChatSender::Outcome out;
    // Set for the case without a sender: the outcome then still gives the number of items, with no
    // messages made.
    out.itemsTotal = items.size();
    if (m_sender) out = m_sender->sendIt(items);
    if (outcome) *outcome = out;
    return out.messages;
}

void FMOfficialChatModel::resend(int row) {
    // The chat's own resend: the same message again, its file uploaded again
    // first when it never reached the server.
    if (m_chat) m_chat->resend(row);
}

std::optional<FMOfficialChatModel::Article> FMOfficialChatModel::articleAt(int row, const QString& base) const {
    const FMChatHistoryModel* rows = history();
    const Message m = rows ? rows->messageAt(row) : nullptr;
    if (!m) return std::nullopt;
    return articleOf(*m, base, m_account.name);
}

std::optional<FMOfficialChatModel::Article> FMOfficialChatModel::articleOf(const JXMessageObject& m,
                                                                            const QString& base,
                                                                            const QString& title) {
    // A deleted article row opens nothing, even if its content is still there.
    if (m.typeValue() != kArticleType || m.isDelete) return std::nullopt;
    const QJsonObject o = QJsonDocument::fromJson(m.content.toUtf8()).object();
    if (!o.contains(QLatin1String("id")) || !o.contains(QLatin1String("articleType"))) return std::nullopt;
    const QJsonValue id = o.value(QLatin1String("id"));
    // The id may be a number or a text: 42 and "42" both give "42". Any other kind gives an empty
    // text and so no article.
    const QString text = id.isString() ? id.toString() : id.isDouble() ? QString::number(id.toInteger()) : QString();
    if (text.isEmpty()) return std::nullopt;
    return Article{FMOfficialAccountsArticleModel::articleUrl(base, text), title};
}

void FMOfficialChatModel::requestBaseInfo() {
    auto api = std::make_shared<FMOfficialBaseInfoAPI>();
    api->mpId = m_account.mpId;
    api->reportsFailure = false;
    QPointer<FMOfficialChatModel> self(this);
    api->completion = [self](const FMAPIResult& result) {
        if (!result.isSuccess()) return;
        const QVariant& data = result.data;
        // A successful reply whose data is not a map is ignored, so the known account is not
        // overwritten with blanks.
        if (!self || data.typeId() != QMetaType::QVariantMap) return;
        FMOfficialAccountsModel account;
        account.setFromJSON(data.toMap());
        // The conversation stays the one shown, whatever the reply names.
        account.serviceUserId = self->m_account.serviceUserId;
        self->m_account = account;
        Q_EMIT self->baseInfoArrived(account);
    };
    api->request()();
}
