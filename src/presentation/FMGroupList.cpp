/*
 * Lays out the stored groups as three foldable sections, one row per header or group. reload()
 * reads the groups through the reader, keeps them in m_groups and arranges them by the fold flags;
 * toggle() arranges the kept groups again without reading. Contact changes lead to a reload on the
 * next turn of the event loop. groupOf() answers from the same kept list, so it is as recent as
 * the last reload.
 */
#include "presentation/FMGroupList.h"

#include "foundation/FMChanges.h"
#include "foundation/JXConstant.h"
#include "storage/FDBServer.h"
#include "storage/FMUserModel.h"

namespace FMGroupListSections {

QString titleOf(int section) {
    switch (section) {
    case 0: return QStringLiteral("我创建的群");
    case 1: return QStringLiteral("我管理的群");
    default: return QStringLiteral("我加入的群");
    }
}

QList<FMGroupListRowValue> arrange(const Groups& groups, const std::array<bool, 3>& folded) {
    QList<FMGroupListRowValue> rows;
    for (int section = 0; section < 3; ++section) {
        const bool isFolded = folded[size_t(section)];
        // The header is added before the fold test and whether or not the section has groups, so
        // there are at least three rows.
        rows << FMGroupListRowValue{FMGroupListRowValue::Header, section, QString(), titleOf(section), isFolded, false};
        if (isFolded) continue;
        for (const auto& g : groups) {
            // The store lists only groups still joined and not hidden; a row
            // read from elsewhere is checked again.
            if (!g || g->userId.isEmpty() || g->groupStatus != 0 || g->hideChatSwitch()) continue;
            // Section 2 has no role test, which is why owned and administered groups appear there
            // too. With all sections open, one group of role 1 and one of role 3 give six rows:
            // three headers, one group in section 0 and two in section 2. The section number in
            // the key keeps the two rows of one group apart.
            if ((section == 0 && g->role != 1) || (section == 1 && g->role != 2)) continue;
            rows << FMGroupListRowValue{FMGroupListRowValue::Group, section, g->userId, g->showNickName(), false,
                                        g->recommendedGroup, g->roomId};
        }
    }
    return rows;
}

} // namespace FMGroupListSections

FMGroupListModel::Reader FMGroupListModel::storeReader() {
    return [] { return FDBServer::fetchGroupList(); };
}

FMGroupListModel::FMGroupListModel(QObject* parent) : FMGroupListModel(storeReader(), parent) {}

FMGroupListModel::FMGroupListModel(Reader reader, QObject* parent)
    : FMRowListModel<FMGroupListRowValue>(
          QStringLiteral("FMGroupListCell"), [](const FMGroupListRowValue& r) { return r.key(); },
          // A section's title is a text key; its row reads as the shown text.
          [](const FMGroupListRowValue& r) {
              return r.kind == FMGroupListRowValue::Header ? JXConstant::sharedInstance()->LocalizedWithStr(r.title)
                                                           : r.title;
          },
          parent),
      m_reader(std::move(reader)) {
    setKindOf([](const FMGroupListRowValue& r) {
        return r.kind == FMGroupListRowValue::Header ? QStringLiteral("FMGroupListHeaderCell")
                                                     : QStringLiteral("FMGroupListCell");
    });
    setSizeOf([](const FMGroupListRowValue&) { return QSize(0, 60); });
    m_contacts = FMChangeHub::shared().contacts().subscribe([this](const FMContactUpdate& u) {
        // An update carrying the Members flag starts no reload; arrange() does not read a group's
        // member list.
        if (!u.has(FMContactUpdate::Members)) schedule();
    });
}

void FMGroupListModel::schedule() {
    m_nextTurn.request(this, [this] { reload(); });
}

void FMGroupListModel::reload() {
    m_nextTurn.done();
    // Without a reader the list is empty and only the three headers show.
    m_groups = m_reader ? m_reader() : FMGroupListSections::Groups();
    auto next = FMGroupListSections::arrange(m_groups, m_folded);
    // Many contact changes do not touch a group, so equal rows are not set again.
    if (next != rows()) setRows(std::move(next));
}

void FMGroupListModel::toggle(int section) {
    // The section is used as an array index below, so it must be 0 to 2.
    if (section < 0 || section >= 3) return;
    m_folded[size_t(section)] = !m_folded[size_t(section)];
    // No comparison is needed here: the header's folded flag has just changed, so the rows differ.
    setRows(FMGroupListSections::arrange(m_groups, m_folded));
}

std::shared_ptr<FMUserModel> FMGroupListModel::groupOf(const QString& userId) const {
    // m_groups is kept as the reader gave it, so it may hold nulls, and also groups that arrange()
    // leaves out of the rows.
    for (const auto& g : m_groups)
        if (g && g->userId == userId) return g;
    return nullptr;
}
