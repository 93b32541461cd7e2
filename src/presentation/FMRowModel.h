#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QSize>
#include <QString>
#include <QVariant>

#include <algorithm>
#include <functional>
#include <utility>

// The contract between a list model and the painted rows of the toolkit.
// Each row has an identity (a key that survives moves), the name of the row
// kind that paints it, and one read-only value: a plain struct copied out
// through a role, never the mutable record itself. A model that changes a
// record says so with recordChanged(key); the list drops what it measured
// for that key (and only that key).
class FMRowModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        RowKeyRole = Qt::UserRole + 0x400, // QString, stable across moves
        RowKindRole,                       // QString, the row kind's class name
        RowValueRole,                      // the typed row value
    };

    using QAbstractListModel::QAbstractListModel;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    // The record behind a row changed: its size must be measured again.
    void recordChanged(const QString& key);

protected:
    // Announces a changed record: recordChanged, then dataChanged of the row.
    void noteRecordChanged(int row, const QString& key);
};

// A list model over typed values. T is a value type declared with
// Q_DECLARE_METATYPE; `keyOf` names a row's identity, `textOf` gives the
// plain text of the display role (accessibility, type-ahead). One kind
// paints every row unless `kindOf` says otherwise.
template <typename T>
class FMRowListModel : public FMRowModel {
public:
    using KeyOf = std::function<QString(const T&)>;
    using TextOf = std::function<QString(const T&)>;
    using KindOf = std::function<QString(const T&)>;

    FMRowListModel(QString kind, KeyOf keyOf, TextOf textOf = {}, QObject* parent = nullptr)
        : FMRowModel(parent), m_kind(std::move(kind)), m_keyOf(std::move(keyOf)), m_textOf(std::move(textOf)) {}

    void setKindOf(KindOf kindOf) { m_kindOf = std::move(kindOf); }
    // A size the model fixes itself (Qt::SizeHintRole); the kind's otherwise.
    void setSizeOf(std::function<QSize(const T&)> sizeOf) { m_sizeOf = std::move(sizeOf); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : int(m_rows.size());
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= m_rows.size()) return {};
        const T& value = m_rows.at(index.row());
        switch (role) {
        case RowKeyRole: return m_keyOf(value);
        case RowKindRole: return m_kindOf ? m_kindOf(value) : m_kind;
        case RowValueRole: return QVariant::fromValue(value);
        case Qt::SizeHintRole: return m_sizeOf ? QVariant(m_sizeOf(value)) : QVariant();
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole: return m_textOf ? m_textOf(value) : QString();
        default: return {};
        }
    }

    const QList<T>& rows() const { return m_rows; }
    const T& valueAt(int row) const { return m_rows.at(row); }

    int rowOfKey(const QString& key) const {
        for (int row = 0; row < m_rows.size(); ++row)
            if (m_keyOf(m_rows.at(row)) == key) return row;
        return -1;
    }

    void setRows(QList<T> rows) {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }

    // Replaces the value of a row whose record changed.
    void updateRow(int row, T value) {
        if (row < 0 || row >= m_rows.size()) return;
        m_rows[row] = std::move(value);
        noteRecordChanged(row, m_keyOf(m_rows.at(row)));
    }

    void insertRow(int row, T value) {
        row = std::clamp(row, 0, int(m_rows.size()));
        beginInsertRows({}, row, row);
        m_rows.insert(row, std::move(value));
        endInsertRows();
    }

    void removeRowAt(int row) {
        if (row < 0 || row >= m_rows.size()) return;
        beginRemoveRows({}, row, row);
        m_rows.removeAt(row);
        endRemoveRows();
    }

    void moveRowTo(int from, int to) {
        if (from < 0 || from >= m_rows.size() || to < 0 || to >= m_rows.size() || from == to) return;
        beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
        m_rows.move(from, to);
        endMoveRows();
    }

private:
    QString m_kind;
    KeyOf m_keyOf;
    TextOf m_textOf;
    KindOf m_kindOf;
    std::function<QSize(const T&)> m_sizeOf;
    QList<T> m_rows;
};
