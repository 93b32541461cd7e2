#pragma once

#include "ui/kit/FMView.h"

#include <QStringList>

class QComboBox;
class QCompleter;
class QStringListModel;

// The editable area-code picker: the list narrows to the items containing
// what the user types (any letter case), opens while the user types and
// closes when the text is emptied. Any typed text is kept as typed.
class FMComboBox : public FMView {
    Q_OBJECT
public:
    explicit FMComboBox(QWidget* parent = nullptr);

    // "+86", "+852", ... from the constants database, in its order.
    static QStringList areaCodes();

    QStringList dataSource() const { return m_dataSource; }
    // The full list; the shown list is refiltered with the current text.
    void setDataSource(const QStringList& items);
    // The shown (filtered) list.
    QStringList comboBoxDataSource() const { return m_filtered; }
    qint64 selectIndex() const { return m_selectIndex; }
    // Selects an item of the shown list; out of range selects nothing.
    void setSelectIndex(qint64 index);
    QString stringValue() const;
    void setStringValue(const QString& text);

    QComboBox* comboBox() const { return m_combo; }
    bool isListOpen() const;

    void updateComboBoxDataSourceForString(const QString& text);

protected:
    void initSubViews() override;
    void bindActions() override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void textChanged(const QString& text);

    QComboBox* m_combo = nullptr;
    QCompleter* m_completer = nullptr;
    QStringListModel* m_filteredModel = nullptr;
    QStringList m_dataSource;
    QStringList m_filtered;
    qint64 m_selectIndex = 0;
};
