#pragma once

#include "presentation/FMSharedFiles.h"
#include "ui/kit/FMRowKind.h"
#include "ui/kit/FMWindow.h"

#include <QPointer>

class FMAccountSession;
class FMButton;
class FMListView;
class QLabel;
class QMenu;

// One shared file, 80 high: the kind's icon, name and date on the first
// line, size and member on the second, and on the right the transfer: the
// bar with start and cancel, or the single download (reveal) button.
class FMSharedFileCell : public FMRowKind {
public:
    static constexpr int kHeight = 80;
    QSize naturalSize() const override { return {500, kHeight}; }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static QRect iconRect(const QRect& row);
    static QRect progressRect(const QRect& row); // the bar, 100 x 8
    static QRect startRect(const QRect& row);
    static QRect cancelRect(const QRect& row);
    static QRect downloadRect(const QRect& row);
    // Drawn stand-ins for the named button and icon images.
    static QPixmap buttonImage(const QString& name);
    static QPixmap iconForExtension(const QString& ext);
};

// The window "群文件" (500 x 700) of one group's shared files: the add
// button shares a file, a row's buttons drive its transfer, a click opens a
// downloaded file, the right click offers 预览 / 转发 / 删除 / 另存为.
// Made anew for every opening; one window per group: the group's earlier
// one closes. Escape and Ctrl+W close it; it closes itself when the account
// is no member of the group any more and when the account's session ends.
class FMSharedFileWindow : public FMWindow {
    Q_OBJECT
public:
    explicit FMSharedFileWindow(FMAccountSession* session, QWidget* parent = nullptr);

    // The group (its record's room id names it everywhere); loads the list.
    void setGroupModel(const QString& roomId);
    // Opens a new window for the group (`groupId` its record, `roomId` its
    // server id), closing the one it had.
    static FMSharedFileWindow* open(FMAccountSession* session, const QString& groupId, const QString& roomId);

    FMSharedFileListModel* model() const { return m_model; }
    FMListView* tableView() const { return m_list; }
    FMButton* addButton() const { return m_add; }
    QLabel* titleLabel() const { return m_title; }
    QMenu* rightMenu() const { return m_menu; }

    void uploadFile();
    // Shares a chosen path (the picker's answer); false when refused.
    bool shareFile(const QString& path);
    void openFile(const FMSharedFileModel& file);
    void forwardFile(const FMSharedFileModel& file);
    void deleteFile(const FMSharedFileModel& file);
    void saveasFile(const FMSharedFileModel& file);
    // Fills the menu for a row (clears it outside the rows).
    void menuNeedsUpdate(int row);
    // A press at a point of the list's viewport, as the mouse gives it.
    void pressAt(const QPoint& point);

    // What the window last handed the desktop to reveal or open (tests).
    QString lastRevealed() const { return m_lastRevealed; }
    QString lastOpened() const { return m_lastOpened; }

protected:
    void initSubViews() override;
    void bindActions() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FMSharedFileListModel* m_model = nullptr;
    FMListView* m_list = nullptr;
    QPointer<QWidget> m_listViewport; // what the filter compares with
    FMButton* m_add = nullptr;
    QLabel* m_title = nullptr;
    QMenu* m_menu = nullptr;
    QString m_lastRevealed;
    QString m_lastOpened;
};
