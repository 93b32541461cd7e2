#include "presentation/FMLeftMenu.h"

#include "foundation/JXConstant.h"

namespace {
struct ItemTexts {
    const char* title;
    const char* icon;
};
// Titles and icon stems by type; "_normal" and "_select" follow the stem.
// "收藏" alone is the action of collecting a message: the tab names the
// favourites, so its title has a key of its own (the same Chinese word).
constexpr ItemTexts kItems[] = {
    {"消息", "icon_mian_menu_message"},   {"通讯录", "icon_mian_menu_friend"},
    {"群组", "icon_mian_menu_group"},     {"创作号", "icon_mian_menu_official"},
    {"JX_Favourites", "icon_mian_menu_collect"},
};
constexpr quint64 kItemCount = sizeof(kItems) / sizeof(kItems[0]);
} // namespace

void FMLeftMenuItemModel::setItemType(quint64 type) {
    itemType = type;
    if (type >= kItemCount) return;
    const ItemTexts& t = kItems[type];
    title = JXConstant::sharedInstance()->LocalizedWithStr(QString::fromUtf8(t.title));
    imageName = QString::fromLatin1(t.icon) + QStringLiteral("_normal");
    highLightImageName = QString::fromLatin1(t.icon) + QStringLiteral("_select");
}

namespace FMLeftMenu {

QList<FMLeftMenuItemModel> items() {
    QList<FMLeftMenuItemModel> out;
    for (quint64 type = 0; type < kItemCount; ++type) out << FMLeftMenuItemModel(type);
    return out;
}

bool showsList(quint64 type) {
    return type == FMLeftMenuItemModel::Messages || type == FMLeftMenuItemModel::Contacts ||
           type == FMLeftMenuItemModel::Groups;
}

} // namespace FMLeftMenu
