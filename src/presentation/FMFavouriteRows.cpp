/*
 * Turns a favourite record into the plain value its row paints, and follows the transfers behind
 * the rows that have one. valueOf fills the fields shared by all kinds, then a switch on the item
 * type fills the rest through the small helpers before it. FMFavouriteTransfers keys its maps by
 * collectId: rowShown stores a transfer front and an observation token, and the monitor callback
 * turns progress reports into a band and emits changed when that band differs.
 */
#include "presentation/FMFavouriteRows.h"

#include "files/FMFileHelpers.h"
#include "files/FMFileNames.h"
#include "files/FMFileServer.h"
#include "files/FMOSSFileInfo.h"
#include "foundation/FMDate.h"
#include "foundation/FMThread.h"
#include "foundation/JXConstant.h"
#include "storage/FMCollectModel.h"

#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>

namespace {

QString L(const char* key) { return JXConstant::sharedInstance()->LocalizedWithStr(QString::fromUtf8(key)); }

// The last component of a name or address: folders (and a query) left out.
QString lastComponent(const QString& text) {
    if (text.startsWith(QLatin1String("http"))) return FMFileNames::lastComponentOfURL(text);
    return FMFileNames::lastComponentOfPath(text);
}

} // namespace

namespace FMFavouriteRows {

QString kindOf(quint64 type) {
    switch (type) {
    case 1: case 8: return QStringLiteral("FMCollectImageCell");
    case 2: return QStringLiteral("FMCollectVideoCell");
    case 3: return QStringLiteral("FMCollectFileCell");
    case 4: return QStringLiteral("FMCollectVoiceCell");
    case 5: case 6: return QStringLiteral("FMCollectTextCell");
    case 7: return QStringLiteral("FMCollectLinkCell");
    case 100: return QStringLiteral("FMCollectMutableCell");
    default: return {};
    }
}

QString previewOf(const FMCollectModel& item, bool* rich) {
    // Reset first, so a caller that reuses its variable does not keep the answer of an earlier
    // item.
    if (rich) *rich = false;
    // The markers are the same in every language.
    switch (item.type) {
    case 5: case 6:
        if (rich) *rich = true;
        return item.msg;
    case 1: case 8: return QStringLiteral("[图片]");
    case 2: return QStringLiteral("[视频]");
    case 3: return QStringLiteral("[文件]") + lastComponent(item.msg);
    case 7: return QStringLiteral("[链接]") + item.msg;
    case 4: return QStringLiteral("[语音]");
    default: return {};
    }
}

QString dateText(double createTime) {
    return FMDate::fm_stringValueWithFormat(FMDate::fm_dateWithTimeIntervalSince1970(createTime), L("yyyy年MM月dd日"));
}

QString fromText(const QString& toUserName) {
    if (toUserName.isEmpty()) return {};
    return L("来自:%@").replace(QStringLiteral("%@"), toUserName);
}

QString shownFileName(const QString& fileName) {
    QString name = FMFileNames::lastComponentOfPath(fileName);
    // "collect_<12 hex>_" (and the "_" that keeps a name from reading as an MD5).
    static const QRegularExpression prefix(QStringLiteral("^collect_[0-9a-f]{12}__?(?=.)"));
    // "collect_0123456789ab_plan.pdf" becomes "plan.pdf". The lookahead demands at least one
    // character after the prefix, so a name that is nothing but the prefix stays as it is instead
    // of becoming empty.
    name.remove(prefix);
    return name;
}

QString fileTitle(const FMCollectModel& item) {
    const QString name = shownFileName(item.fileName);
    if (!name.isEmpty() || item.msg.isEmpty()) return name;
    return lastComponent(item.msg);
}

// Falls back to the address whenever the name has no suffix, while fileTitle does so only when the
// name is empty. A file named "report" whose address ends in "report.pdf" is therefore titled
// "report" and still gets the "pdf" icon. The cache prefix can stay on here, as it holds no dot.
QString fileExtension(const FMCollectModel& item) {
    const QString name = FMFileNames::lastComponentOfPath(item.fileName);
    const QString ext = QFileInfo(name).suffix();
    if (!ext.isEmpty() || item.msg.isEmpty()) return ext;
    return QFileInfo(lastComponent(item.msg)).suffix();
}

bool animates(const QString& address) {
    return QFileInfo(lastComponent(address)).suffix().toLower() == QLatin1String("gif");
}

FMFavouriteRowValue valueOf(const FMCollectModel& item) {
    FMFavouriteRowValue v;
    v.collectId = item.collectId;
    v.type = item.type;
    v.kind = kindOf(item.type);
    v.date = dateText(item.createTime);
    v.from = fromText(item.toUserName);
    switch (item.type) {
    case 5: case 6:
        v.title = item.title;
        v.titleIsRich = true;
        break;
    case 7:
        v.title = item.title;
        v.linkCaption = L("链接");
        v.link = item.url;
        v.icon = QStringLiteral("icon_file_link");
        break;
    case 1: case 8:
        // Only a type-8 row shows a title; a type-1 row's line stays empty.
        if (item.type == 8) v.title = item.title;
        v.picture = item.msg;
        v.animates = animates(item.msg);
        break;
    case 2:
        v.title = item.collectContent;
        v.picture = item.msg;
        // The types marked with hasTransfer (2, 3 and 4) are the ones rowShown accepts; the two
        // must change together.
        v.hasTransfer = true;
        break;
    case 3:
        v.title = fileTitle(item);
        v.icon = FMFileHelpers::getExtIconWithExt(fileExtension(item));
        v.second = FMFileHelpers::getSizeStringWithSize(item.fileSize).value_or(QString());
        v.hasTransfer = true;
        break;
    case 4:
        v.title = L("语音");
        v.icon = QStringLiteral("icon_file_voice");
        v.second = FMFileHelpers::getVoiceTimeWithLength(item.fileLength);
        v.hasTransfer = true;
        break;
    case 100: {
        // Three entries go into both lists whatever the record holds, so the same index fits
        // previews and previewIsRich. A single text sub-item gives its text and two empty lines,
        // with the flags true, false, false. A null sub-item counts as an empty line.
        const auto items = item.items();
        for (int i = 0; i < 3; ++i) {
            bool rich = false;
            // The first two sub-items are previewed; the third line stays clear.
            v.previews << (i < 2 && i < items.size() && items.at(i) ? previewOf(*items.at(i), &rich) : QString());
            v.previewIsRich << rich;
        }
        break;
    }
    default: break;
    }
    return v;
}

} // namespace FMFavouriteRows

// --- transfers -------------------------------------------------------------------------------

FMFavouriteTransfers::FMFavouriteTransfers(QObject* parent) : QObject(parent) {}
FMFavouriteTransfers::~FMFavouriteTransfers() = default;

// Only the tokens go. Fronts and bands stay, so band() keeps answering the last known fraction
// until a new report arrives.
void FMFavouriteTransfers::rebindAll() { m_monitors.clear(); }

void FMFavouriteTransfers::rowShown(const FMCollectModel& item, bool again) {
    FM_ASSERT_MAIN_THREAD();
    if (item.type != 2 && item.type != 3 && item.type != 4) return;
    const QString id = item.collectId;
    if (id.isEmpty() || (!again && m_monitors.contains(id))) return;
    // The old observation ends with its token; its transfer goes on.
    auto token = std::make_shared<QObject>();
    m_monitors.insert(id, token);
    auto server = FMFileServer::initWithCollect(item);
    // Stored even when null or without a task. The token is already registered by then, so such a
    // row is not tried again until `again` is passed or rebindAll runs.
    m_fronts.insert(id, server);
    if (!server || !server->ossTask()) return;
    QPointer<FMFavouriteTransfers> self(this);
    server->monitor(token.get(), [self, id](const FMOSSFileInfoPtr& info, const std::shared_ptr<FMError>&) {
        if (!self || !info) return;
        Band& b = self->m_bands[id];
        const Band before = b;
        const double progress = info->fileCurrentProgress();
        b.shown = info->status() != FMOSSFileTaskStatusFinished && progress < 1.0;
        // The band is hidden from the raw fraction and stored from the clamped one: a report of
        // 1.2 hides it and keeps 1.0. A repeated report changes neither field and emits nothing,
        // which spares the row a repaint.
        b.progress = std::clamp(progress, 0.0, 1.0);
        if (before.shown != b.shown || before.progress != b.progress) Q_EMIT self->changed(id);
    });
    // Resumed after the monitor is in place, so reports caused by resuming find their listener.
    server->resume();
}
