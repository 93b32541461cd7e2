// The panel as drawn for a friend and for a group its owner opens, over a
// host the size of the main window's chat; saved as pictures for
// scripts/screenshots.sh when QUIB_SCREENSHOT_DIR names a folder.

#include "ChatSettingsFixture.h"

#include <QDir>
#include <QPixmap>

using namespace chatsettingstest;

TEST_F(ChatSettingsTest, PanelsForAFriendAndAGroupOwnerAreDrawnWhole) {
    host->resize(735, 700);
    const QString dir = qEnvironmentVariable("QUIB_SCREENSHOT_DIR");
    if (!dir.isEmpty()) QDir().mkpath(dir);
    struct Shot {
        const char* name;
        std::shared_ptr<FMUserModel> user;
    };
    auto group = groupRow(1, 9);
    for (const Shot& shot : {Shot{"chat-settings-friend", friendRow()}, Shot{"chat-settings-group-owner", group}}) {
        SCOPED_TRACE(shot.name);
        if (auto* previous = FMChatSettingViewController::panelOf(host.get()); previous && previous->isOpen()) {
            previous->hidePanel();
            clock->advance(0.25);
        }
        FMChatSettingViewController* panel = open(shot.user);
        ASSERT_NE(panel, nullptr);
        ASSERT_TRUE(quibtest::waitSettled()); // the last paint
        const QPixmap picture = host->grab();
        // Every row lies inside the panel's width.
        for (int i = 0; i < panel->gridModel()->rowCount(); ++i) {
            const QRect r = panel->itemRect(i);
            EXPECT_GE(r.left(), 0);
            EXPECT_LE(r.right(), panel->grid()->viewport()->width());
        }
        if (!dir.isEmpty()) EXPECT_TRUE(picture.save(dir + "/" + shot.name + ".png"));
    }
}
