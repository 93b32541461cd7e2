#pragma once

#include <QList>
#include <QString>

// One item of the left menu of the left-menu main screen: its type, its
// localised title (kept, not shown) and the icon names for the normal and
// the selected state. Types 0-4 are Messages, Contacts, Groups, Creator
// accounts and Favourites; any other type is kept and has no title or icons.
struct FMLeftMenuItemModel {
    enum ItemType : quint64 { Messages = 0, Contacts = 1, Groups = 2, Official = 3, Collect = 4 };

    FMLeftMenuItemModel() : FMLeftMenuItemModel(0) {}
    explicit FMLeftMenuItemModel(quint64 type) { setItemType(type); }

    void setItemType(quint64 type);

    quint64 itemType = 0;
    QString title;
    QString imageName;
    QString highLightImageName;
};

namespace FMLeftMenu {
// The menu's rows: one fresh item per type 0 to 4, in that order.
QList<FMLeftMenuItemModel> items();
// Whether choosing the item of `type` shows a new list in the list pane
// (Messages, Contacts, Groups); the others leave the pane as it is.
bool showsList(quint64 type);
} // namespace FMLeftMenu
