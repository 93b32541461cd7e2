#pragma once

#include "foundation/FMMessageKey.h"
#include "ui/kit/FMWindow.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class FMChatActions;
class FMUserModel;
class JXMessageObject;
class QMenu;
class QPushButton;

// The image viewer: one window for the process showing one image of a list
// at a time, with buttons for previous and next, zoom out and in about the
// centre, rotation, opening in the desktop's application and the share menu
// (also on a right click on the picture: copy, forward, collect, save as,
// share). Its size follows the
// image (FMMediaRows::imageViewerSize: the longer side at most 800, never
// enlarged, 70 points for the tool strip, at least 460 × 460), its top at
// the top of the screen; keys as in the quick look (Escape and Ctrl+W close
// it as every window). Closing gives the focus back to the owner window; the
// viewer itself stays for the next showing.
class JJIKImageQLWC : public FMWindow {
    Q_OBJECT
public:
    static JJIKImageQLWC* shareInstance();

    void setItems(const QStringList& urls) { m_items = urls; }
    // The messages the items belong to (parallel to the items; an empty key:
    // none) and their conversation: forwarding and collecting act on them.
    void setItemMessages(const QList<FMMessageKey>& messages, std::shared_ptr<FMUserModel> conversation);
    void setOwnerWindow(QWidget* owner) { m_owner = owner; }
    void selectItemAtIndex(int index) { m_index = index; }
    // Shows the current item, its top at the screen's; nothing (not even the
    // window) without one.
    void showWindow() override;

    QStringList items() const { return m_items; }
    int currentIndex() const { return m_index; }
    QString currentUrl() const { return m_index >= 0 && m_index < m_items.size() ? m_items[m_index] : QString(); }
    QImage currentImage() const { return m_image; }
    QImage shownImage() const { return m_shown; }
    double magnification() const { return m_magnification; }
    QPushButton* backButton() const { return m_back; }
    QPushButton* nextButton() const { return m_next; }
    QList<QPushButton*> buttons() const { return m_buttons; }

    void previous();
    void next();
    void zoomIn();
    void zoomOut();
    void rotate();
    void copyAddress();
    // The current item's message, if it has one still stored.
    std::shared_ptr<JXMessageObject> currentMessage() const;
    // The share button's menu: copy, forward, collect, save as and share
    // (the desktop offers no sharing services here: an empty submenu).
    QMenu* shareMenu();
    // Forward and collect of the current item's message (nothing without one).
    void forward();
    void collect();
    // Saves the shown image's downloaded bytes at the path asked for
    // (JJQuickLookWC::askSavePath); answers the error shown, empty otherwise.
    QString saveAs();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    JJIKImageQLWC();
    void loaded(const QString& url, const QByteArray& bytes, const QImage& image);
    void updateButtons();

    QStringList m_items;
    int m_index = 0;
    QPointer<QWidget> m_owner;
    QByteArray m_bytes;
    QImage m_image;
    QImage m_shown;
    double m_magnification = 1.0;
    quint64 m_ticket = 0;
    QPushButton* m_back = nullptr;
    QPushButton* m_next = nullptr;
    QList<QPushButton*> m_buttons; // in the strip, left to right
    QPointer<QMenu> m_menu;
    QList<FMMessageKey> m_messages;
    std::shared_ptr<FMUserModel> m_conversation;
    FMChatActions* m_actions = nullptr;
};
