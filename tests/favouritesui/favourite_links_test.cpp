// A favourite link's address is a peer's or the server's: clicked in the
// favourites list, one that is not a web page opens no window and says so.
#include "FavouritesUiFixture.h"

#include "presentation/FMFavouriteRows.h"
#include "ui/favourites/FMFavouriteActionsMenu.h"
#include "ui/kit/FMHUD.h"
#include "ui/kit/FMListView.h"
#include "presentation/FMRowModel.h"

#include <QJsonDocument>
#include <QTest>

using namespace favouritesuitest;

// Stores four link favourites whose addresses do not start with a web scheme, shows them in a list
// view and clicks each row in turn. The stored records become the model's row values, while the
// actions object gets a clicked row's record from items, so both lists must keep the same order.
// After each click there may be no web or article window and the notice must be on the view; at
// the end the desktop must have been handed nothing.
TEST_F(FavouritesUiTest, ALinkThatIsNoWebPageOpensNothingAndSaysSo) {
    const QStringList addresses{"file:///etc/passwd", "javascript:alert(document.cookie)",
                                "data:text/html,<p>x</p>", "view-source:http://127.0.0.1:1/"};
    QJsonArray list;
    for (int i = 0; i < addresses.size(); ++i) {
        QJsonObject link = favourite(QString("L%1").arg(i), 7,
                                     QString::fromUtf8(QJsonDocument(QJsonObject{{"url", addresses[i]}, {"title", "Notes"}})
                                                           .toJson(QJsonDocument::Compact)));
        // Even indexes get 4 and odd ones 5, so file: and data: go in as plain links, javascript:
        // and view-source: as articles.
        link.insert("targetType", i % 2 ? 5 : 4); // an article and a plain link each
        list.append(link);
    }
    storeList(list);
    QList<FMCollectModelPtr> items;
    for (int i = 0; i < addresses.size(); ++i) items << stored(QString("L%1").arg(i));
    auto* view = new FMListView;
    // Four rows of 105 make 420, so every row's centre lies inside the viewport; a click outside
    // it would hit no row.
    view->resize(600, int(items.size()) * 105);
    auto* model = new FMRowListModel<FMFavouriteRowValue>(QString(), [](const FMFavouriteRowValue& v) { return v.collectId; },
                                                          {}, view);
    model->setKindOf([](const FMFavouriteRowValue& v) { return v.kind; });
    model->setSizeOf([](const FMFavouriteRowValue&) { return QSize(600, 105); });
    QList<FMFavouriteRowValue> rows;
    for (const auto& i : items) rows << FMFavouriteRows::valueOf(*i);
    model->setRows(rows);
    view->setModel(model);
    // items is captured by reference and must outlive the clicks; value(row) yields a null pointer
    // for a row out of range.
    auto* actions = new FMFavouriteItemActions(view, session, false, [&](int row) { return items.value(row); },
                                               [model](const QString& id) { return model->rowOfKey(id); });
    actions->attachKinds();
    view->show();

    for (int row = 0; row < addresses.size(); ++row) {
        SCOPED_TRACE(addresses[row].toStdString());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(model->index(row)).center());
        QCoreApplication::processEvents();
        EXPECT_FALSE(actions->webWindow()) << "no window for it";
        EXPECT_FALSE(actions->articleWindow());
        QStringList said;
        for (FMHUD* hud : FMHUD::shownIn(view)) said << hud->text();
        EXPECT_TRUE(said.contains(FMKit::localized("该链接无法打开"))) << said.join('|').toStdString();
    }
    EXPECT_TRUE(desktop.opened.isEmpty()) << "nor handed to the desktop";
    delete view;
}
