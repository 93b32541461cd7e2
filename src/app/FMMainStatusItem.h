#pragma once

#include <QIcon>
#include <QImage>
#include <QObject>
#include <QString>

#include <functional>

class QMenu;
class QSystemTrayIcon;

// The application's item in the system tray: the status icon with the
// unread count drawn into it ("" draws the icon alone, otherwise the text,
// "1".."99" or "99+", on a badge). A click on the item runs didClickAction
// (the delegate brings the main window to the front); its menu offers Quit.
class FMMainStatusItem : public QObject {
    Q_OBJECT
public:
    explicit FMMainStatusItem(QObject* parent = nullptr);
    ~FMMainStatusItem() override;

    QString unreadString() const { return m_unread; }
    void setUnreadString(const QString& text);

    std::function<void()> didClickAction;

    // Puts the item into the tray (where the desktop has one).
    void show();
    QSystemTrayIcon* trayIcon() const { return m_tray; }
    // The icon for the current unread text (drawn on first need).
    QImage iconImage() const;
    QString toolTip() const;

    // The icon for an unread text, `size` pixels square.
    static QImage drawIcon(const QString& unread, int size = 64);

    // What a click on the tray item does.
    void click();

Q_SIGNALS:
    void quitRequested();

private:
    QString m_unread;
    mutable QImage m_image; // null until drawn for m_unread
    QSystemTrayIcon* m_tray = nullptr;
    QMenu* m_menu = nullptr;
};
