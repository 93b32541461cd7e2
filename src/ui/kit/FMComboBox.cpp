/*
 * Offers an editable field with two lists: the combo box's own drop-down holds the full data
 * source, while a completer popup shows the items that match what is being typed. Typing runs
 * textChanged(), which filters, moves the combo's current item to an exact match and then opens or
 * closes the popup. The setters call setUp() before they touch the child widgets; stringValue()
 * and isListOpen() check for missing ones instead.
 */
#include "ui/kit/FMComboBox.h"

#include "foundation/JXConstant.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStringListModel>

FMComboBox::FMComboBox(QWidget* parent) : FMView(parent) {}

QStringList FMComboBox::areaCodes() {
    QStringList codes;
    for (const QString& prefix : JXConstant::sharedInstance()->areaCodePrefixes())
        codes.append(QStringLiteral("+") + prefix);
    return codes;
}

void FMComboBox::initSubViews() {
    FMView::initSubViews();
    m_combo = new QComboBox(this);
    m_combo->setEditable(true);
    // Return would otherwise add the typed text to the drop-down, whose rows must match
    // m_dataSource index for index.
    m_combo->setInsertPolicy(QComboBox::NoInsert);
    m_combo->setFrame(false);
    m_combo->setFocusPolicy(Qt::StrongFocus);
    // The list under the field while typing: our filtered items, as they are.
    m_filteredModel = new QStringListModel(this);
    m_completer = new QCompleter(m_filteredModel, this);
    m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    // The completer is tied to the field only for placing its popup and is opened by hand in
    // textChanged(). Clearing the combo's own completer keeps Qt's built-in completion from
    // working beside it.
    m_completer->setWidget(m_combo->lineEdit());
    m_combo->setCompleter(nullptr);
    setFocusProxy(m_combo);
}

void FMComboBox::bindActions() {
    FMView::bindActions();
    // textEdited: typing only, not a choice from the list.
    connect(m_combo->lineEdit(), &QLineEdit::textEdited, this, &FMComboBox::textChanged);
    connect(m_completer, qOverload<const QString&>(&QCompleter::activated), this, [this](const QString& item) {
        // setText() does not emit textEdited, so a choice does not filter again or reopen the
        // popup.
        m_combo->lineEdit()->setText(item);
    });
}

void FMComboBox::resizeEvent(QResizeEvent* e) {
    FMView::resizeEvent(e);
    const int h = m_combo->sizeHint().height();
    m_combo->setGeometry(0, (height() - h) / 2, width(), h);
}

void FMComboBox::setDataSource(const QStringList& items) {
    setUp();
    m_dataSource = items;
    // The button's list is always the full list.
    const QString text = m_combo->currentText();
    m_combo->blockSignals(true);
    m_combo->clear();
    m_combo->addItems(items);
    // Filling an empty combo box selects its first item, so the selection is dropped and the text
    // read before clear() is put back.
    m_combo->setCurrentIndex(-1);
    m_combo->setEditText(text);
    m_combo->blockSignals(false);
    updateComboBoxDataSourceForString(text);
}

void FMComboBox::updateComboBoxDataSourceForString(const QString& text) {
    m_filtered.clear();
    // Matches anywhere in the item, ignoring case; an empty text keeps every item.
    for (const QString& item : m_dataSource)
        if (text.isEmpty() || item.contains(text, Qt::CaseInsensitive)) m_filtered.append(item);
    if (m_filteredModel) m_filteredModel->setStringList(m_filtered);
}

void FMComboBox::setSelectIndex(qint64 index) {
    setUp();
    m_selectIndex = index;
    if (index < 0 || index >= m_filtered.size()) return;
    // The index counts in the filtered list and is translated through the item's text. With "+1",
    // "+86", "+852" filtered by "8", index 1 is "+852", which is row 2 of the combo.
    const QString item = m_filtered.at(index);
    m_combo->setCurrentIndex(int(m_dataSource.indexOf(item)));
    m_combo->setEditText(item);
}

QString FMComboBox::stringValue() const { return m_combo ? m_combo->currentText() : QString(); }

void FMComboBox::setStringValue(const QString& text) {
    setUp();
    m_combo->setEditText(text);
}

bool FMComboBox::isListOpen() const { return m_completer && m_completer->popup()->isVisible(); }

void FMComboBox::textChanged(const QString& text) {
    updateComboBoxDataSourceForString(text);
    // The button's full list opens with the item equal to the text highlighted.
    if (const qsizetype exact = m_dataSource.indexOf(text); exact >= 0 && m_combo->currentIndex() != exact) {
        const QSignalBlocker block(m_combo);
        // Changing the current item rewrites the field and moves the caret to the end, which would
        // disturb typing in the middle of the text.
        const int caret = m_combo->lineEdit()->cursorPosition();
        m_combo->setCurrentIndex(int(exact));
        m_combo->lineEdit()->setCursorPosition(caret);
    }
    // An empty text matches everything, so the popup would show the full list; it is closed
    // instead.
    if (text.isEmpty()) {
        if (isListOpen()) m_completer->popup()->hide();
        return;
    }
    if (m_filtered.isEmpty()) {
        // Nothing left to choose: the typed text stays, the list goes.
        if (isListOpen()) m_completer->popup()->hide();
        return;
    }
    // The filtering is already done in m_filtered, so the completer gets no prefix to match.
    m_completer->setCompletionPrefix(QString());
    m_completer->complete(); // opens, or refreshes the open list
}
