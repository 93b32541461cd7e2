#pragma once

#include "ui/kit/FMPanel.h"

#include <QStringList>

#include <functional>

class FMListView;
struct FMListPanelRow;
template <typename T>
class FMRowListModel;

// A small pop-over list of one-line choices with the current one marked: as
// wide as its widest text (at least 150) plus 20, 30 per row, at most five
// rows shown (more scroll). A pick closes it and is reported by row number.
// The settings panel keeps one for the message expiry and one for the
// encryption type.
class FMEncryptTypeListPanel : public FMPanel {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 30;
    static constexpr int kMaxRows = 5;
    static constexpr int kMinTextWidth = 150;

    explicit FMEncryptTypeListPanel(QWidget* parent = nullptr);

    QStringList dataSource() const { return m_data; }
    void setDataSource(const QStringList& data);
    qint64 currentSelectRow() const { return m_current; }
    // Any row outside the list marks nothing.
    void setCurrentSelectRow(qint64 row);
    // The list's size for the choices.
    static QSize listSizeFor(const QStringList& data);

    FMListView* tableView() const { return m_table; }
    // A pick of a row (also what a click on it does).
    void pickRow(qint64 row);

    std::function<void(qint64 row)> didSelectRow;

protected:
    void initSubViews() override;

private:
    void reloadTableView();

    QStringList m_data;
    qint64 m_current = -1;
    FMListView* m_table = nullptr;
    FMRowListModel<FMListPanelRow>* m_model = nullptr;
};
