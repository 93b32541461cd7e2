/*
 * Adds the row roles to Qt's own names, and signals a changed record before dataChanged, so a
 * directly connected list drops its measurement first.
 */
#include "presentation/FMRowModel.h"

QHash<int, QByteArray> FMRowModel::roleNames() const {
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(RowKeyRole, "rowKey");
    names.insert(RowKindRole, "rowKind");
    names.insert(RowValueRole, "rowValue");
    return names;
}

void FMRowModel::noteRecordChanged(int row, const QString& key) {
    Q_EMIT recordChanged(key);
    const QModelIndex at = index(row, 0);
    Q_EMIT dataChanged(at, at);
}
