/*
 * Shows the notices of one group as rows and sends new, edited and removed notices to the server.
 * The rows are made by fill() from m_group, which is replaced by setGroup() or by a user-info
 * change for the same group. An edit takes two calls: beginEdit() remembers the notice's id and
 * hands out its text, and the next publish() sends the new text and then deletes the remembered
 * notice.
 */
#include "presentation/FMGroupNotice.h"
#include "storage/FMDisplayNames.h"

#include "api/FMGroupInfoAPI.h"
#include "api/FMGroupSettingsAPI.h"
#include "foundation/FMNotification.h"
#include "storage/FMNoticeModel.h"

#include <QPointer>

FMGroupNoticeModel::FMGroupNoticeModel(QObject* parent)
    : FMRowListModel<FMGroupNoticeRow>(QString::fromLatin1(kRowKind),
                                       [](const FMGroupNoticeRow& r) { return r.noticeId; },
                                       [](const FMGroupNoticeRow& r) { return r.text; }, parent) {
    FMNotification::sharedInstance()->userInfoDidChangeSubject().subscribe(this, [this](const QVariant& v) {
        if (!v.canConvert<std::shared_ptr<FMUserModel>>()) return;
        const auto r = v.value<std::shared_ptr<FMUserModel>>();
        if (!r || m_group.userId.isEmpty() || r->userId != m_group.userId) return;
        // Unlike setGroup(), this keeps m_editingId, so an update arriving during an edit does not
        // turn the edit into a new notice.
        m_group = *r;
        fill();
    });
}

double FMGroupNoticeModel::secondsOf(const QVariant& time) {
    const double v = time.toDouble();
    // Values of 13 digits are taken as milliseconds: 1700000000000 becomes 1700000000, while
    // 1700000000 is below the range and stays as it is. A value that is no number gives 0.
    return (v >= 1e12 && v <= 9999999999999.0) ? v / 1000.0 : v;
}

void FMGroupNoticeModel::setGroup(const FMUserModel& group) {
    m_group = group;
    m_editingId.clear();
    fill();
}

void FMGroupNoticeModel::fill() {
    QList<FMGroupNoticeRow> rows;
    const bool manage = canManage();
    for (const auto& n : m_group.noticeModels()) {
        FMGroupNoticeRow r;
        r.noticeId = n->noticeId;
        r.userId = n->userId;
        // A notice without its author's name shows the name the author goes
        // by in the group (or elsewhere), never a bare id where a name is known.
        r.nickname = n->nickname;
        if (r.nickname.isEmpty() && !n->userId.isEmpty())
            r.nickname = FMNames::get().groupShowNickName(n->userId, m_group.roomId);
        if (r.nickname.isEmpty() && !n->userId.isEmpty())
            r.nickname = FMNames::get().showNickName(n->userId, QString());
        r.text = n->noticeText;
        r.time = secondsOf(n->createTime);
        r.canManage = manage;
        rows << r;
    }
    setRows(rows);
    Q_EMIT changed();
}

void FMGroupNoticeModel::refresh() {
    if (!m_group.roomId.isEmpty()) FMGetGroupInfoAPI::refresh(m_group.roomId, false);
}

FMGroupNoticeModel::Publish FMGroupNoticeModel::publish(const QString& text) {
    if (text.isEmpty()) return Publish::EmptyAlert;
    // Trimming is only for this test; the text is sent as typed, with its outer spaces.
    if (text.trimmed().isEmpty()) return Publish::Blank;
    if (!canManage() || m_group.roomId.isEmpty()) return Publish::NotAllowed;
    auto api = std::make_shared<FMSetGroupInfoAPI>();
    api->roomId = m_group.roomId;
    api->notice = text;
    // Taken now, because m_editingId may name another notice, or none, by the time the reply
    // comes.
    const QString replaced = m_editingId;
    const QString roomId = m_group.roomId;
    QPointer<FMGroupNoticeModel> self(this);
    api->completion = [self, replaced, roomId](const FMAPIResult& result) {
        // On failure m_editingId stays set, so publishing again still replaces the same notice.
        if (!result.isSuccess()) return;
        // Shared by both endings below. It checks the model itself, since the model may go away
        // while the deletion is under way.
        const auto done = [self] {
            if (!self) return;
            self->m_editingId.clear();
            Q_EMIT self->published();
        };
        if (replaced.isEmpty()) {
            done();
            return;
        }
        // The edited notice gives way to its new text.
        auto drop = std::make_shared<FMDeleteGroupNoticeAPI>();
        drop->roomId = roomId;
        drop->noticeId = replaced;
        // The deletion's result is not looked at: the new text is already out, so published() is
        // emitted even if the old notice remains.
        drop->completion = [done](const FMAPIResult&) { done(); };
        drop->request()();
    };
    api->request()();
    // Says only that the request was started; success is told later by published().
    return Publish::Sent;
}

QString FMGroupNoticeModel::beginEdit(const QString& noticeId) {
    const int row = rowOfKey(noticeId);
    // An empty answer means no edit was begun, and m_editingId keeps its earlier value.
    if (row < 0 || !canManage()) return {};
    m_editingId = noticeId;
    return valueAt(row).text;
}

void FMGroupNoticeModel::remove(const QString& noticeId) {
    if (noticeId.isEmpty() || !canManage() || m_group.roomId.isEmpty()) return;
    auto api = std::make_shared<FMDeleteGroupNoticeAPI>();
    api->roomId = m_group.roomId;
    api->noticeId = noticeId;
    // No completion is set and the row is not taken out here; it goes when a group record without
    // the notice arrives.
    api->request()();
}
