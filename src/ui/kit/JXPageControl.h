#pragma once

#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

class JXPageControl;

// Told about page selections.
class JXPageControlDelegate {
public:
    virtual ~JXPageControlDelegate() = default;
    virtual void pageControlSelectIndex(JXPageControl* control, qint64 index) = 0;
};

// A row of page dots under a paged view: 15-point hit areas with a 5-point
// dot each, in a container num x 15 wide and 30 high, centred.
class JXPageControl : public QWidget {
    Q_OBJECT
public:
    explicit JXPageControl(QWidget* parent = nullptr);

    qint64 num() const { return m_num; }
    // Builds the dots (meant to be called once); page 0 starts selected.
    void setNum(qint64 num);
    qint64 selectIndex() const { return m_selectIndex; }
    // Marks the page and tells the delegate, whatever the index.
    void setSelectIndex(qint64 index);
    // The delegate is held weakly (it must be a QObject).
    void setDelegate(QObject* delegate) { m_delegate = delegate; }
    QObject* delegate() const { return m_delegate; }

    QWidget* contentView() const { return m_content; }
    // Hit buttons, in page order, and their dots.
    const QList<QPushButton*>& btnArray() const { return m_buttons; }
    const QList<QPushButton*>& dots() const { return m_dots; }
    static QColor selectedColor() { return QColor::fromRgbF(0.5f, 0.5f, 0.5f); }
    static QColor normalColor() { return QColor(220, 220, 220); }
    QColor dotColor(int index) const;

    void actionSelect(QPushButton* sender);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void colourDots(qint64 selected);
    void tell(qint64 index);

    qint64 m_num = 0;
    qint64 m_selectIndex = 0;
    QPointer<QObject> m_delegate;
    QWidget* m_content = nullptr;
    QList<QPushButton*> m_buttons;
    QList<QPushButton*> m_dots;
    QList<QColor> m_colours;
};
