/*
 * Shows a row of page dots whose state lies in three parallel lists indexed by page: hit button,
 * dot and colour. setNum fills the lists together; a click and setSelectIndex both recolour the
 * whole row first and then tell the delegate.
 */
#include "ui/kit/JXPageControl.h"

JXPageControl::JXPageControl(QWidget* parent) : QWidget(parent) { m_content = new QWidget(this); }

void JXPageControl::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    const int w = int(m_num * 15), h = 30;
    // Three pages make w 45, so in a control 200 wide the row starts at (200 - 45) / 2 = 77.
    m_content->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
}

void JXPageControl::setNum(qint64 num) {
    m_num = num;
    // A negative count is held at zero width, and the loop below then adds nothing.
    const int w = int(std::max<qint64>(0, num) * 15);
    m_content->setGeometry((width() - w) / 2, (height() - 30) / 2, w, 30);
    for (qint64 i = 0; i < num; ++i) {
        auto* hit = new QPushButton(m_content);
        hit->setFlat(true);
        hit->setProperty("tag", i);
        hit->setAccessibleName(QString::number(i + 1));
        hit->setGeometry(int(i * 15), (30 - 15) / 2, 15, 15);
        auto* dot = new QPushButton(hit);
        dot->setEnabled(false);
        dot->setFlat(true);
        dot->setProperty("tag", i);
        // Leaves 5 points free on every side of the dot inside its 15-point button.
        dot->setGeometry(5, 5, 5, 5);
        connect(hit, &QPushButton::clicked, this, [this, hit] { actionSelect(hit); });
        m_buttons.append(hit);
        m_dots.append(dot);
        m_colours.append(normalColor());
        // Needed when the container is already visible: children added later stay hidden until
        // shown.
        hit->show();
    }
    colourDots(0);
}

// An index outside the list gives an invalid colour.
QColor JXPageControl::dotColor(int index) const { return m_colours.value(index); }

void JXPageControl::colourDots(qint64 selected) {
    for (int i = 0; i < m_dots.size(); ++i) {
        // A selected index outside the row matches no dot, so all of them take the normal colour.
        const QColor c = i == selected ? selectedColor() : normalColor();
        m_colours[i] = c;
        m_dots[i]->setAutoFillBackground(true);
        QPalette p = m_dots[i]->palette();
        for (auto role : {QPalette::Window, QPalette::Button}) p.setColor(role, c);
        m_dots[i]->setPalette(p);
    }
}

void JXPageControl::tell(qint64 index) {
    // A delegate that has been deleted or does not implement the interface casts to null and is
    // not told.
    if (auto* d = dynamic_cast<JXPageControlDelegate*>(m_delegate.data())) d->pageControlSelectIndex(this, index);
}

void JXPageControl::actionSelect(QPushButton* sender) {
    if (!sender) return;
    const qint64 tag = sender->property("tag").toLongLong();
    colourDots(tag);
    tell(tag);
}

void JXPageControl::setSelectIndex(qint64 index) {
    m_selectIndex = index;
    colourDots(index);
    tell(index);
}
