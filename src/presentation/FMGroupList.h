#pragma once

#include "foundation/FMSubject.h"
#include "presentation/FMNextTurn.h"
#include "presentation/FMRowModel.h"

#include <QMetaType>
#include <QString>

#include <array>
#include <functional>
#include <memory>

class FMUserModel;

// One row of the group list: a section header or a group.
struct FMGroupListRowValue {
    enum Kind { Header, Group };
    Kind kind = Group;
    int section = 0;      // 0 owned, 1 administered, 2 joined
    QString userId;       // the group's id (empty for a header)
    QString title;        // the section's title or the group's name
    bool folded = true;   // a header's state
    bool recommended = false;
    QString roomId;       // the group's room (its avatar is made of its members')
    QString key() const { return kind == Header ? QStringLiteral("section:%1").arg(section) : QStringLiteral("%1:%2").arg(section).arg(userId); }
    bool operator==(const FMGroupListRowValue&) const = default;
};
Q_DECLARE_METATYPE(FMGroupListRowValue)

namespace FMGroupListSections {
using Groups = QList<std::shared_ptr<FMUserModel>>;
// "我创建的群", "我管理的群", "我加入的群".
QString titleOf(int section);
// The rows: each header, followed by its groups unless folded. Owned
// (role 1) and administered (role 2) groups are also listed as joined.
QList<FMGroupListRowValue> arrange(const Groups& groups, const std::array<bool, 3>& folded);
} // namespace FMGroupListSections

// The group list page's rows: three foldable sections over the stored
// groups (member, not hidden); follows the typed contact changes.
class FMGroupListModel : public FMRowListModel<FMGroupListRowValue> {
    Q_OBJECT
public:
    using Reader = std::function<FMGroupListSections::Groups()>;
    static Reader storeReader();

    explicit FMGroupListModel(QObject* parent = nullptr);
    explicit FMGroupListModel(Reader reader, QObject* parent = nullptr);

    void reload();
    void toggle(int section);
    bool isFolded(int section) const { return section >= 0 && section < 3 ? m_folded[size_t(section)] : true; }
    std::shared_ptr<FMUserModel> groupOf(const QString& userId) const;

private:
    void schedule();
    Reader m_reader;
    FMGroupListSections::Groups m_groups;
    std::array<bool, 3> m_folded{true, true, true};
    FMNextTurn m_nextTurn;
    FMSubscription m_contacts;
};
