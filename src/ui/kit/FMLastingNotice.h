#pragma once

#include <QLabel>
#include <QPointer>

// A notice that stays while what it says holds (another program holding the
// account's file): a bubble at the top of the main window, over what is
// there, shown until it is hidden. It takes no input: a click on it
// reaches the widget under it, so a notice that rises under the pointer
// never eats a click meant for the window. A later text replaces the shown
// one; there is never more than one. Main thread.
class FMLastingNotice : public QLabel {
    Q_OBJECT
public:
    static constexpr int kMargin = 12;

    static void show(const QString& text);
    static void hide();
    // The notice shown over the main window, or null.
    static FMLastingNotice* shown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit FMLastingNotice(QWidget* window);
    void place();
    static QPointer<FMLastingNotice>& instance();
};
