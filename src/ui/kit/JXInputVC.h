#pragma once

#include "ui/kit/JXBaseViewController.h"

#include <QByteArray>
#include <QPointer>

class QLineEdit;
class QPushButton;

// Asks for one line of text in place: a dimmed layer over the main screen
// with a small white box, a field, cancel and enter. Enter stores the text
// and then, on a later turn of the main loop, invokes `didTouch` (a method
// taking a JXInputVC*) on the delegate; cancel calls nothing. Either closes
// the overlay (its view leaves its superview). The caller keeps the object.
class JXInputVC : public JXBaseViewController {
    Q_OBJECT
public:
    explicit JXInputVC(QObject* parent = nullptr);

    QString inputText;              // before: the prefill; after enter: the text entered
    QString placeholder;            // the prompt shown in the empty field, never part of the text
    QPointer<QObject> delegate;     // weak
    QByteArray didTouch;            // method name on the delegate, e.g. "inputDidFinish"
    qint64 index = 0;               // the caller's own number

    QLineEdit* inputView() const { return m_input; }
    QWidget* contentView() const { return m_box; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* enterButton() const { return m_enter; }

    // Covers `host` (the main screen's view) with the overlay.
    void showInView(QWidget* host);

    void cancelBtnAction();
    void enterBtnAction();

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    void removeFromSuperview();

    QWidget* m_dim = nullptr;
    QWidget* m_box = nullptr;
    QLineEdit* m_input = nullptr;
    QWidget* m_line1 = nullptr;
    QWidget* m_line2 = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_enter = nullptr;
};
