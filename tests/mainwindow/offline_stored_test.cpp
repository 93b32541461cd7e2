// What is stored stays on screen while the servers are away: the favourites
// opened offline list the items seen before, and a friend's page opens on
// the stored record; each says, in the interface's language, that it could
// not refresh.
#include "ChatControlsFixture.h"

#include "api/TestUploadService.h"
#include "support/InterfaceLanguage.h"
#include "ui/cards/FMFriendInfoViewController.h"
#include "ui/contacts/FMContactsPages.h"
#include "ui/favourites/FMCollectViewController.h"
#include "ui/kit/FMNoDataView.h"
#include "ui/kit/FMTextField.h"
#include "presentation/FMContactsList.h"
#include "presentation/FMFavourites.h"
#include "presentation/FMFriendPage.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace chatcontrols;

namespace {

class OfflineStored : public ChatControls {
protected:
    template <class Page>
    Page* detailRoot() const {
        const auto stack = main()->detailsNavigationController()->childViewControllers();
        return stack.isEmpty() ? nullptr : qobject_cast<Page*>(stack.first());
    }

    // The favourites tab clicked: its first category's list, once loaded.
    FMCollectViewController* openFavourites() {
        QTest::mouseClick(main()->tabButton(JXMainViewController::FavouritesTab), Qt::LeftButton);
        FMCollectViewController* list = nullptr;
        waitUntil([&] {
            list = detailRoot<FMCollectViewController>();
            return list && !list->model()->isLoading();
        }, 10000);
        return list;
    }
    static QStringList shown(FMCollectViewController* list) {
        QStringList out;
        for (const auto& r : list->model()->rows()) out << r.item.collectId;
        return out;
    }

    // The contacts tab clicked, then Bob's row: his page once it shows.
    FMFriendInfoViewController* openBobsPage() {
        QTest::mouseClick(main()->tabButton(JXMainViewController::ContactsTab), Qt::LeftButton);
        FMFriendListViewController* contacts = nullptr;
        if (!waitUntil([&] {
                contacts = qobject_cast<FMFriendListViewController*>(main()->otherTabScreen());
                return contacts && contacts->model() && contacts->model()->isListedFriend(bob);
            }, 10000))
            return nullptr;
        int row = -1;
        for (int r = 0; r < contacts->model()->rowCount(); ++r)
            if (contacts->model()->valueAt(r).userId == bob) row = r;
        if (row < 0) return nullptr;
        FMListView* view = contacts->listView();
        view->scrollTo(contacts->model()->index(row));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(contacts->model()->index(row)).center());
        FMFriendInfoViewController* page = nullptr;
        waitUntil([&] {
            page = detailRoot<FMFriendInfoViewController>();
            return page && page->mainView()->nickLabel->isVisible();
        }, 10000);
        return page;
    }
};

QJsonObject note(const QString& id, double ms, const QString& text) {
    return {{"recordId", id}, {"type", 5}, {"createTime", ms}, {"msg", text}, {"toUserName", "Bob"}};
}

} // namespace

TEST_F(OfflineStored, FavouritesAndAFriendsPageShowWhatIsStoredAndSayTheyCouldNotRefresh) {
    uploads->favourites[me] = QJsonArray{note("f1", 1700000009000.0, "trail map notes"),
                                         note("f2", 1700000008000.0, "packing list")};
    // Seen once with the servers up.
    FMCollectViewController* favourites = openFavourites();
    ASSERT_TRUE(favourites);
    ASSERT_EQ(shown(favourites), (QStringList{"f1", "f2"}));
    FMFriendInfoViewController* page = openBobsPage();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->mainView()->nickLabel->text(), "Bob");

    const quint16 apiPort = api.port();
    api.stop();
    im.stop();
    for (const char* language : {"en", "zh"}) {
        SCOPED_TRACE(language);
        quibtest::InterfaceLanguage shownIn{QString::fromLatin1(language)};
        const QString said = L("未能刷新，显示的是已保存的内容");
        if (QByteArray(language) == "en") {
            EXPECT_EQ(said, "Could not refresh. Showing what is saved.");
        }

        // The favourites opened offline: the items seen before, not an empty list.
        favourites = openFavourites();
        ASSERT_TRUE(favourites);
        EXPECT_EQ(shown(favourites), (QStringList{"f1", "f2"}));
        EXPECT_FALSE(favourites->baseView()->hasNoDataView() && favourites->baseView()->noDataView()->isVisible());
        EXPECT_TRUE(waitUntil([&] { return notices().contains(said); }, 5000)) << notices().join("; ").toStdString();

        // Bob's page opens on his stored record.
        page = openBobsPage();
        ASSERT_TRUE(page) << "the friend's page opens without the server";
        EXPECT_EQ(page->model()->user().userId, bob);
        EXPECT_EQ(page->mainView()->nickLabel->text(), "Bob");
        EXPECT_TRUE(waitUntil([&] { return notices().contains(said); }, 5000)) << notices().join("; ").toStdString();
    }
    ASSERT_TRUE(api.start(apiPort));
}
