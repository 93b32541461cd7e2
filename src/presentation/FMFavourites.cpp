/*
 * Supplies the rows of the category page and of the favourites list, which shows either one
 * category or the items of one merged record. requestDataSource loads records into m_origin,
 * showRows filters them and hands them to the base model, and updateDataSource also settles the
 * empty state. A successful server reply serves only as the signal to read the table again.
 * Between loads, an update from the change hub replaces a single row through transferFinished.
 */
#include "presentation/FMFavourites.h"

#include "api/FMCollectAPIs.h"
#include "foundation/FMDate.h"
#include "foundation/FMChanges.h"
#include "foundation/FMReports.h"
#include "foundation/JXConstant.h"
#include "storage/FDBServer.h"

#include <QPointer>

namespace {

QString localized(const char* key) { return JXConstant::sharedInstance()->LocalizedWithStr(QString::fromUtf8(key)); }

} // namespace

// Categories ---------------------------------------------------------------------------

FMFavouriteCategory FMFavouriteCategory::withType(quint64 cellType) {
    struct Entry {
        quint64 type;
        const char* icon;
        const char* title;
    };
    static const Entry entries[] = {
        {0, "collect_list_all", "全部收藏"},   {5, "collect_list_text", "文本"},
        {1, "collect_list_image", "图片"},     {2, "collect_list_video", "视频"},
        {4, "collect_list_voice", "语音"},     {3, "collect_list_file", "文件"},
        {7, "collect_list_link", "链接"},      {8, "collect_list_msg_history", "消息记录"},
        {9, "collect_list_courseware", "我的课件"},
    };
    // An unlisted type keeps its number but gets no icon or title: withType(6) answers cellType 6
    // with both strings empty. Titles are localised on each call, so a category made earlier keeps
    // the language it was made in.
    FMFavouriteCategory c;
    c.cellType = cellType;
    for (const Entry& e : entries) {
        if (e.type != cellType) continue;
        c.iconName = QString::fromLatin1(e.icon);
        c.title = localized(e.title);
    }
    return c;
}

// Types 8 and 9 are known to withType but have no row on this page.
QList<FMFavouriteCategory> FMFavouriteCategory::pageCategories() {
    QList<FMFavouriteCategory> out;
    for (quint64 type : {0, 5, 1, 2, 4, 3, 7}) out << withType(type);
    return out;
}

FMFavouriteCategoryListModel::FMFavouriteCategoryListModel(QObject* parent)
    : FMRowListModel<FMFavouriteCategory>(
          QString::fromLatin1(kRowKind), [](const FMFavouriteCategory& c) { return QString::number(c.cellType); },
          [](const FMFavouriteCategory& c) { return c.title; }, parent) {
    setSizeOf([](const FMFavouriteCategory&) { return QSize(0, kRowHeight); });
    setRows(FMFavouriteCategory::pageCategories());
}

// The list ------------------------------------------------------------------------------

FMFavouritesListModel::FMFavouritesListModel(QObject* parent)
    : FMRowListModel<FMFavouriteRow>(
          QString::fromLatin1(kEmptyRowKind), [](const FMFavouriteRow& r) { return r.item.collectId; },
          [](const FMFavouriteRow& r) { return r.item.title; }, parent) {
    setKindOf([](const FMFavouriteRow& r) { return rowKindOf(r.item.type); });
    setSizeOf([](const FMFavouriteRow&) { return QSize(0, kRowHeight); });
    FMChangeHub::shared().favourites().subscribe(this, [this](const FMFavouriteUpdate& u) {
        if (!u.collectId.isEmpty()) transferFinished(u.collectId);
    });
}

FMFavouritesListModel::~FMFavouritesListModel() = default;

// Only stores the category. The rows keep the former filter until updateDataSource or
// requestDataSource runs.
void FMFavouritesListModel::setCategory(const FMFavouriteCategory& category) { m_category = category; }

// Loads at once, unlike setCategory. A null record returns the list to its category and starts a
// server request.
void FMFavouritesListModel::setMergedRecord(const std::shared_ptr<FMCollectModel>& record) {
    m_merged = record;
    requestDataSource();
}

void FMFavouritesListModel::requestDataSource() {
    if (m_merged) {
        // The window fetched the items before; they are listed as held.
        m_origin = m_merged->items();
        updateDataSource();
        return;
    }
    // What is stored shows at once, also when the server cannot be reached;
    // the empty state waits for the server's answer.
    m_origin = FDBServer::readAllCollectsList();
    // Calls showRows and drops its answer, because updateDataSource would announce an empty state
    // for an empty table while the reply is still on its way.
    showRows();
    auto list = std::make_shared<FMCollectListAPI>();
    list->type = m_category.cellType;
    list->pageIndex = 0;
    list->pageSize = kPageSize;
    // No reply at all is told here: the stored rows stay.
    list->reportsUnreachable = false;
    m_loading = true;
    QPointer<FMFavouritesListModel> self = this;
    // The outcome comes after the endpoint has stored the reply: the rows
    // come from the table, never from the reply itself.
    list->completion = [self](const FMAPIResult& result) {
        if (!self) return;
        // A failure leaves m_empty at its former value too, so an empty table does not raise the
        // empty state. Only transport-level errors are reported from here.
        if (!result.isSuccess()) {
            self->m_loading = false;
            if (result.error.isTransportLevel()) FMReports::send(FMReport::Kind::RefreshFailed);
            return;
        }
        self->m_origin = FDBServer::readAllCollectsList();
        self->updateDataSource();
        // Cleared after the rebuild, so a listener of emptyStateChanged still sees isLoading() as
        // true during it.
        self->m_loading = false;
    };
    list->request()();
}

bool FMFavouritesListModel::showRows() {
    QList<FMFavouriteRow> rows;
    for (const auto& item : m_origin) {
        // The window lists every item whatever its kind.
        if (!m_merged && !FMCollectModel::isInCategory(item->type, m_category.cellType)) continue;
        rows << rowOf(*item);
    }
    // Taken before the rows are moved away; afterwards the local list can no longer be relied on.
    const bool empty = rows.isEmpty();
    setRows(std::move(rows));
    return empty;
}

void FMFavouritesListModel::updateDataSource() {
    const bool empty = showRows();
    // Signals only a change of state: two empty loads in a row emit once.
    if (empty != m_empty) {
        m_empty = empty;
        Q_EMIT emptyStateChanged(empty);
    }
}

// Each call makes a new copy, so a caller may hold the item while the rows are reloaded.
std::shared_ptr<FMCollectModel> FMFavouritesListModel::itemAt(int row) const {
    if (row < 0 || row >= rowCount()) return nullptr;
    return std::make_shared<FMCollectModel>(valueAt(row).item);
}

// Does nothing for a record that has no row, such as one the category filters out, and keeps the
// old row when the table no longer has the record.
void FMFavouritesListModel::transferFinished(const QString& collectId) {
    if (collectId.isEmpty()) return;
    const int row = rowOfKey(collectId);
    if (row < 0) return;
    const auto fresh = FDBServer::readCollect(collectId);
    if (!fresh) return;
    // Only the shown row changes; the loaded items are read afresh at the next load.
    updateRow(row, rowOf(*fresh));
}

// Matches FMFavouriteRows::kindOf type by type except for the default: an unknown type gets the
// empty row's name here and an empty string there. A new kind has to be added to both.
QString FMFavouritesListModel::rowKindOf(quint64 type) {
    switch (type) {
    case 1:
    case 8: return QStringLiteral("FMCollectImageCell");
    case 2: return QStringLiteral("FMCollectVideoCell");
    case 3: return QStringLiteral("FMCollectFileCell");
    case 4: return QStringLiteral("FMCollectVoiceCell");
    case 5:
    case 6: return QStringLiteral("FMCollectTextCell");
    case 7: return QStringLiteral("FMCollectLinkCell");
    case 100: return QStringLiteral("FMCollectMutableCell");
    default: return QString::fromLatin1(kEmptyRowKind);
    }
}

// Both lines are formatted when the row is built, so they keep the language of that load.
FMFavouriteRow FMFavouritesListModel::rowOf(const FMCollectModel& item) {
    FMFavouriteRow row;
    row.item = item;
    row.dateText = dateText(item.createTime);
    row.fromText = fromText(item.toUserName);
    return row;
}

QString FMFavouritesListModel::dateText(double createTime) {
    return FMDate::fm_stringValueWithFormat(FMDate::fm_dateWithTimeIntervalSince1970(createTime),
                                            localized("yyyy年MM月dd日"));
}

QString FMFavouritesListModel::fromText(const QString& toUserName) {
    if (toUserName.isEmpty()) return {};
    return localized("来自:%@").replace(QStringLiteral("%@"), toUserName);
}
