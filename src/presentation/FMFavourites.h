#pragma once

#include "foundation/FMSubject.h"
#include "presentation/FMRowModel.h"
#include "storage/FMCollectModel.h"

#include <QMetaType>
#include <QString>

#include <memory>

// One row of the favourites page: a category of the list (FMCollectModel::
// isInCategory) with its icon resource and its localised name.
struct FMFavouriteCategory {
    quint64 cellType = 0;
    QString iconName; // empty for a value without a category
    QString title;    // localised; also the title of the list it opens

    // 0 all, 5 text, 1 images, 2 videos, 4 voice, 3 files, 7 links,
    // 8 message records, 9 courseware; any other value has neither icon nor title.
    static FMFavouriteCategory withType(quint64 cellType);
    // The page's rows in their order: 0, 5, 1, 2, 4, 3, 7.
    static QList<FMFavouriteCategory> pageCategories();
};
Q_DECLARE_METATYPE(FMFavouriteCategory)

// The category page's rows (fixed once made); the first is the one
// selected when the page opens. Qt Core only.
class FMFavouriteCategoryListModel : public FMRowListModel<FMFavouriteCategory> {
    Q_OBJECT
public:
    static constexpr const char* kRowKind = "FMCollectListCell";
    static constexpr int kRowHeight = 60;
    explicit FMFavouriteCategoryListModel(QObject* parent = nullptr);
};

// One favourite as its row shows it: a copy of the record and the lines the
// list fills in for every kind.
struct FMFavouriteRow {
    FMCollectModel item;
    QString dateText; // the collection date, "yyyy年MM月dd日" localised
    QString fromText; // "来自:%@" with the sender's name, "" without one
};
Q_DECLARE_METATYPE(FMFavouriteRow)

// The favourites of one category, newest first (the category page's list),
// or the items of one merged favourite (the favourites window). Loading
// shows the stored favourites at once, asks the server for the whole
// category, lets the endpoint store the reply, then rebuilds from the table;
// a failed request keeps the stored rows and says it could not refresh. A
// favourite whose transfer finished is read again and its one row redrawn.
// Qt Core only; main thread.
class FMFavouritesListModel : public FMRowListModel<FMFavouriteRow> {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 105;
    static constexpr qint64 kPageSize = 10000;
    // The kind of the rows of a type without one of its own: an empty row.
    static constexpr const char* kEmptyRowKind = "FMCollectEmptyCell";

    explicit FMFavouritesListModel(QObject* parent = nullptr);
    ~FMFavouritesListModel() override;

    // The category the list shows (its title names the list).
    void setCategory(const FMFavouriteCategory& category);
    const FMFavouriteCategory& category() const { return m_category; }
    // The merged favourite whose items are listed (at once, no request).
    void setMergedRecord(const std::shared_ptr<FMCollectModel>& record);
    std::shared_ptr<FMCollectModel> mergedRecord() const { return m_merged; }

    // Loads: the merged record's items, else the server's list of the
    // category (page 0 of 10000) and then the table.
    void requestDataSource();
    // Rebuilds the shown rows from the loaded items by the category.
    void updateDataSource();

    // Every item loaded (unfiltered, newest first).
    const QList<std::shared_ptr<FMCollectModel>>& loadedItems() const { return m_origin; }
    // Whether the empty state shows: only after a load left no row.
    bool showsEmptyState() const { return m_empty; }
    bool isLoading() const { return m_loading; }
    // The shown item of a row (null outside the rows).
    std::shared_ptr<FMCollectModel> itemAt(int row) const;

    // The name of the row kind that paints an item of `type`.
    static QString rowKindOf(quint64 type);
    static FMFavouriteRow rowOf(const FMCollectModel& item);
    static QString dateText(double createTime);
    static QString fromText(const QString& toUserName);

Q_SIGNALS:
    // The empty state switched on or off.
    void emptyStateChanged(bool shown);

private:
    void transferFinished(const QString& collectId);
    // The loaded items of the category as rows; answers whether none shows.
    bool showRows();

    FMFavouriteCategory m_category;
    std::shared_ptr<FMCollectModel> m_merged;
    QList<std::shared_ptr<FMCollectModel>> m_origin;
    bool m_empty = false;
    bool m_loading = false;
};
