/*
 * Presents one group's shared files as a list of custom-painted rows and turns presses, menu
 * choices and the add button into calls on FMSharedFileListModel. open() is the entry point: it
 * closes an earlier window for the same session and room, sets the room, then the group record,
 * and shows the window. Row geometry lives in the cell's static rect functions, which both paint()
 * and pressAt() use, so what is drawn and what reacts stay in step. Mouse and context menu events
 * arrive through an event filter on the list's viewport. Transfer state stays in the model, and
 * lookOf() turns a row's task status into the controls to draw and to hit-test.
 */
#include "ui/sharedfiles/FMSharedFileWindow.h"

#include "files/FMFileHelpers.h"
#include "foundation/FMIdentity.h"
#include "storage/JXUserObject.h"
#include "presentation/FMForwarding.h"
#include "session/FMAccountSession.h"
#include "storage/JXMessageObject.h"
#include "ui/kit/FMFileDialogs.h"
#include "ui/kit/FMDesktopOpening.h"
#include "ui/kit/FMButton.h"
#include "ui/kit/FMHUD.h"
#include "ui/kit/FMImagePreview.h"
#include "ui/kit/FMItemDelegate.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMListView.h"
#include "ui/kit/FMTheme.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

#include <functional>

namespace {

// An index without data gives a default-constructed row, because QVariant::value falls back to
// that.
FMSharedFileRow rowOf(const QModelIndex& index) { return index.data(FMRowModel::RowValueRole).value<FMSharedFileRow>(); }

const QColor kText(40, 40, 40);
const QColor kGrey(161, 161, 161);
const QColor kAccent(72, 84, 223);

// Paints at double resolution: side 15 gives a 30 x 30 pixel image with a device pixel ratio of 2,
// so the callback still draws in coordinates 0 to 15. The ratio must be set before the painter is
// opened. The fill is needed because a new QPixmap starts with undefined contents.
QPixmap drawn(int side, const std::function<void(QPainter&)>& paint) {
    QPixmap pm(side * 2, side * 2);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p);
    return pm;
}

} // namespace

// --- row ------------------------------------------------------------------------------------

QRect FMSharedFileCell::iconRect(const QRect& row) { return QRect(row.left() + 15, row.top() + 10, 60, 60); }

// The right-hand controls are laid out from here leftwards. For a row at (0, 0) of 500 x 80,
// right() is 499, so the button covers x 470 to 484 and y 54 to 68, with 15 pixels left free at
// the edge.
QRect FMSharedFileCell::cancelRect(const QRect& row) {
    // Centred on the second line (the icon's bottom part).
    const int centreY = row.top() + 10 + 60 - 9;
    // QRect::right() is left + width - 1, hence the + 1; without it the margin would be 16 pixels.
    return QRect(row.right() - 15 - 15 + 1, centreY - 7, 15, 15);
}
// One button width (15) plus a gap of 5 to the left of cancel: x 450 to 464 in a 500 wide row.
QRect FMSharedFileCell::startRect(const QRect& row) { return cancelRect(row).translated(-(5 + 15), 0); }
// Ends 5 pixels before the start button: x 345 to 444 and y 58 to 65 in a 500 x 80 row at the
// origin. Moving cancelRect() moves the whole chain, and with it the space left for the nickname.
QRect FMSharedFileCell::progressRect(const QRect& row) {
    const QRect start = startRect(row);
    return QRect(start.left() - 5 - 100, start.center().y() - 3, 100, 8);
}
// Shares its place with cancel. This stays unambiguous because paint() and pressAt() both test
// progressShown before they consider the download button.
QRect FMSharedFileCell::downloadRect(const QRect& row) { return cancelRect(row); }

// An image found by the kit wins and is not cached here; a drawn one is made once per name and
// kept for the life of the process. The cache has no lock, so call this from the GUI thread, where
// QPixmap belongs anyway.
QPixmap FMSharedFileCell::buttonImage(const QString& name) {
    if (QPixmap shipped = FMKit::namedImage(name); !shipped.isNull()) return shipped;
    static QHash<QString, QPixmap> cache;
    if (auto it = cache.constFind(name); it != cache.constEnd()) return *it;
    const QPixmap out = drawn(15, [&](QPainter& p) {
        p.setPen(QPen(kAccent, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The inset is half the pen width: the stroke runs from 0.7 - 0.7 = 0 to 14.3 + 0.7 = 15,
        // so the ring fills the image without being clipped.
        p.drawEllipse(QRectF(0.7, 0.7, 13.6, 13.6));
        if (name == QLatin1String("button_download_start")) {
            QPainterPath tri;
            tri.moveTo(5.8, 4.3);
            tri.lineTo(10.8, 7.5);
            tri.lineTo(5.8, 10.7);
            tri.closeSubpath();
            p.fillPath(tri, kAccent);
        } else if (name == QLatin1String("button_download_suspend")) {
            p.drawLine(QPointF(5.8, 4.8), QPointF(5.8, 10.2));
            p.drawLine(QPointF(9.2, 4.8), QPointF(9.2, 10.2));
        } else if (name == QLatin1String("button_download_close")) {
            // Changes the pen after the ring is drawn, so the ring keeps the accent colour and
            // just the cross is grey.
            p.setPen(QPen(kGrey, 1.4, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(5, 5), QPointF(10, 10));
            p.drawLine(QPointF(10, 5), QPointF(5, 10));
        } else if (name == QLatin1String("button_download_showfinder")) {
            p.drawRect(QRectF(4, 5.5, 7, 5));
            p.drawLine(QPointF(4, 5.5), QPointF(6, 4));
            p.drawLine(QPointF(6, 4), QPointF(8, 4));
        } else if (name == QLatin1String("button_shared_file_add")) {
            p.drawLine(QPointF(7.5, 4), QPointF(7.5, 11));
            p.drawLine(QPointF(4, 7.5), QPointF(11, 7.5));
        } else { // button_shared_file_download
            // Also the fallback for a name that no branch above knows: a misspelt name shows a
            // download arrow instead of failing.
            p.drawLine(QPointF(7.5, 4), QPointF(7.5, 10.5));
            p.drawLine(QPointF(5, 8), QPointF(7.5, 10.5));
            p.drawLine(QPointF(10, 8), QPointF(7.5, 10.5));
        }
    });
    cache.insert(name, out);
    return out;
}

QPixmap FMSharedFileCell::iconForExtension(const QString& ext) {
    const QString name = FMFileHelpers::getExtIconWithExt(ext);
    if (QPixmap shipped = FMKit::namedImage(name); !shipped.isNull()) return shipped;
    static QHash<QString, QPixmap> cache;
    // The extension is part of the key because it is written on the page: two extensions may share
    // an icon name yet need different labels. It is lowercased since the label is uppercased, so
    // "Doc" and "doc" can share one picture.
    const QString key = name + QLatin1Char('|') + ext.toLower();
    if (auto it = cache.constFind(key); it != cache.constEnd()) return *it;
    static const QHash<QString, QColor> colors{
        {"icon_file_image", QColor(0, 170, 120)}, {"icon_file_video", QColor(230, 120, 30)},
        {"icon_file_mp3", QColor(160, 90, 220)},  {"icon_file_zip", QColor(150, 120, 70)},
        {"icon_file_pdf", QColor(220, 60, 60)},   {"icon_file_word", QColor(50, 110, 220)},
        {"icon_file_excel", QColor(30, 150, 80)}, {"icon_file_ppt", QColor(230, 100, 50)}};
    // Icon names not in the table get a neutral grey page.
    const QColor c = colors.value(name, QColor(150, 150, 160));
    const QPixmap out = drawn(60, [&](QPainter& p) {
        QPainterPath page;
        page.moveTo(12, 4);
        page.lineTo(38, 4);
        page.lineTo(50, 16);
        page.lineTo(50, 56);
        page.lineTo(12, 56);
        page.closeSubpath();
        p.fillPath(page, c);
        QPainterPath fold;
        fold.moveTo(38, 4);
        fold.lineTo(38, 16);
        fold.lineTo(50, 16);
        fold.closeSubpath();
        p.fillPath(fold, c.lighter(140));
        p.setPen(Qt::white);
        QFont f = FMTheme::font(FMTheme::Font::Caption, true);
        p.setFont(f);
        // At most four characters fit the page: "docx" becomes "DOCX", "torrent" becomes "TORR",
        // and a file without an extension shows a question mark.
        p.drawText(QRectF(12, 30, 38, 18), Qt::AlignCenter, ext.isEmpty() ? QStringLiteral("?") : ext.left(4).toUpper());
    });
    cache.insert(key, out);
    return out;
}

// Lays out both lines from the outside in: the date and the transfer controls take their fixed
// place on the right, and the name and nickname get what remains and are elided. Pen, brush and
// font changes stay between save() and restore(), since the painter is shared with the view.
void FMSharedFileCell::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const FMSharedFileRow row = rowOf(index);
    const QRect r = option.rect;
    p->save();
    p->fillRect(r, Qt::white);
    const QRect icon = iconRect(r);
    p->drawPixmap(icon, iconForExtension(FMSharedFileListModel::extensionOf(row.file)));

    const FMSharedFileTransferLook look = FMSharedFileListModel::lookOf(row.taskStatus);
    const QFont small = FMTheme::font(FMTheme::Font::Body);
    const QFont large = FMTheme::font(FMTheme::Font::Large);
    // Text starts 25 pixels after the icon: the icon covers x 15 to 74, so left is 100 in a row
    // that begins at 0.
    const int left = icon.right() + 1 + 25;
    const int right = r.right() - 15;
    // First line: name (middle-elided) and the date, which is never cut.
    const QString date = FMSharedFileListModel::dateText(row.file.time);
    // The width comes from the same small font the date is drawn with; change both together or the
    // date may be cut. An empty date takes no width, which leaves the name more room.
    const int dateWidth = date.isEmpty() ? 0 : QFontMetrics(small).horizontalAdvance(date) + 1;
    const QRect dateRect(right - dateWidth + 1, icon.top(), dateWidth, icon.height() / 2 - 3);
    // In a 500 wide row with a date 60 wide, the date starts at 425 and the name gets 425 - 15 -
    // 100 = 310 pixels. A very wide date would make this negative, so it is clamped to 0.
    const QRect nameRect(left, icon.top(), qMax(0, dateRect.left() - 15 - left), icon.height() / 2 - 3);
    p->setFont(large);
    p->setPen(kText);
    p->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(large).elidedText(row.file.name, Qt::ElideMiddle, nameRect.width()));
    p->setFont(small);
    p->setPen(kGrey);
    p->drawText(dateRect, Qt::AlignRight | Qt::AlignVCenter, date);

    // Second line: size, member, transfer.
    const QRect second(left, icon.bottom() - 17, 0, 18);
    const QString size = FMSharedFileListModel::sizeText(row.file.size);
    const int sizeWidth = QFontMetrics(large).horizontalAdvance(size) + 1;
    p->setFont(large);
    p->setPen(kText);
    p->drawText(QRect(left, second.top(), sizeWidth, second.height()), Qt::AlignLeft | Qt::AlignVCenter, size);
    const int nickLeft = left + sizeWidth + 15;
    // The nickname stops 15 pixels before the leftmost control: at 330 with the bar shown,
    // otherwise at 455, in a 500 wide row. Space for the download button is kept even when none is
    // shown.
    const int nickRight = (look.progressShown ? progressRect(r).left() : downloadRect(r).left()) - 15;
    FMRowPaint::elidedText(p, QRect(nickLeft, second.top(), qMax(0, nickRight - nickLeft), second.height()),
                           row.file.nickname, small, kGrey);
    if (look.progressShown) {
        const QRectF bar = progressRect(r);
        p->setPen(Qt::NoPen);
        p->setBrush(QColor::fromRgbF(0.9, 0.9, 0.9));
        p->drawRoundedRect(bar, 4, 4);
        p->setBrush(look.activeBar ? kAccent : QColor(Qt::lightGray).darker(115));
        QRectF done = bar;
        // Progress is a fraction, clamped so that a value out of range cannot run past the track:
        // 0.4 fills 40 of the 100 pixels, 1.2 fills 100.
        done.setWidth(bar.width() * qBound(0.0, row.progress, 1.0));
        if (done.width() > 0) p->drawRoundedRect(done, 4, 4);
        // The look may leave the image name empty; the start symbol is used then, so the pressable
        // spot is never blank.
        p->drawPixmap(startRect(r), buttonImage(look.startImage.isEmpty() ? QStringLiteral("button_download_start")
                                                                          : look.startImage));
        p->drawPixmap(cancelRect(r), buttonImage(QStringLiteral("button_download_close")));
    } else if (look.downloadShown) {
        p->drawPixmap(downloadRect(r), buttonImage(look.downloadImage));
    }
    p->restore();
    // Drawn after restore(), so the brush and font set for the row do not leak into it.
    FMRowPaint::separator(p, r, 0, QColor::fromRgbF(0.95, 0.95, 0.95));
}

// --- window ---------------------------------------------------------------------------------

FMSharedFileWindow::FMSharedFileWindow(FMAccountSession* session, QWidget* parent)
    : FMWindow(parent), m_model(new FMSharedFileListModel(this)) {
    setSession(session);
    // The registry of row kinds outlives a single window, so the cell is registered by the first
    // window and skipped by later ones.
    if (!FMRowKinds::contains(QString::fromLatin1(FMSharedFileListModel::kRowKind)))
        FMRowKinds::add<FMSharedFileCell>(QString::fromLatin1(FMSharedFileListModel::kRowKind));
    setWindowTitle(FMKit::localized(QStringLiteral("群文件")));
    setFixedSize(500, 700);
    isCloseInResignKey = false;
    m_background = QColor(248, 248, 248);
}

FMSharedFileWindow* FMSharedFileWindow::open(FMAccountSession* session, const QString& groupId,
                                             const QString& roomId) {
    // Both session and room must match, so another account's window for the same room stays open.
    // topLevelWidgets() returns a list by value, so closing windows does not disturb the loop.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* old = qobject_cast<FMSharedFileWindow*>(w);
            old && old->session() == session && old->m_model->roomId() == roomId)
            old->closeWindow();
    auto* window = FMWindow::make<FMSharedFileWindow>(session);
    window->setAttribute(Qt::WA_DeleteOnClose, true);
    // The room is set first, then the signal is connected, and the group id follows: a groupLeft
    // raised from setGroupId() already has its receiver.
    window->setGroupModel(roomId);
    // Not a member any more: nothing of the group's is shown.
    connect(window->m_model, &FMSharedFileListModel::groupLeft, window, &FMWindow::closeWindow);
    window->m_model->setGroupId(groupId);
    window->showWindow();
    return window;
}

void FMSharedFileWindow::initSubViews() {
    FMWindow::initSubViews();
    auto* column = new QVBoxLayout(contentView());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* nav = new QWidget;
    nav->setFixedHeight(64);
    auto* navLayout = new QHBoxLayout(nav);
    // The left margin of 100 balances the right side, where 60 spacing, the 20 wide button and the
    // 20 margin add up to 100, so the title sits near the window's middle. The top margin of 20
    // leaves 44 of the 64 height, which is the title's fixed height.
    navLayout->setContentsMargins(100, 20, 20, 0);
    m_title = new QLabel(FMKit::localized(QStringLiteral("群文件")));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setFont(FMTheme::font(FMTheme::Font::Title, true));
    m_title->setStyleSheet(QStringLiteral("color: rgb(40, 40, 40);"));
    m_title->setFixedHeight(44);
    m_add = new FMButton;
    m_add->setImage(FMSharedFileCell::buttonImage(QStringLiteral("button_shared_file_add")));
    m_add->setImageSize(QSizeF(20, 20));
    m_add->setFixedSize(20, 20);
    m_add->setToolTip(FMKit::localized(QStringLiteral("上传")));
    navLayout->addWidget(m_title, 1);
    navLayout->addSpacing(60);
    navLayout->addWidget(m_add, 0, Qt::AlignVCenter);
    column->addWidget(nav);
    m_list = new FMListView;
    m_list->setModel(m_model);
    m_listViewport = m_list->viewport();
    // The filter goes on the viewport, not the list, because a scroll area's mouse events are
    // delivered to its viewport. Positions then arrive in viewport coordinates, as indexAt() and
    // visualRect() expect.
    m_listViewport->installEventFilter(this);
    m_list->setContextMenuPolicy(Qt::DefaultContextMenu);
    column->addWidget(m_list, 1);
    // One menu is reused for the window's life and refilled by menuNeedsUpdate() before it pops
    // up.
    m_menu = new QMenu(this);
}

void FMSharedFileWindow::bindActions() {
    FMWindow::bindActions();
    connect(m_add, &FMButton::clicked, this, &FMSharedFileWindow::uploadFile);
}

// The two identity values fall back differently: the user id comes from FMAccount when there is no
// session, the nickname also when the session has no profile.
void FMSharedFileWindow::setGroupModel(const QString& roomId) {
    setUp();
    QString nickname;
    const auto profile = session() ? session()->profile() : nullptr;
    nickname = profile ? profile->userNickname() : FMAccount::get().nickname();
    const QString me = session() ? session()->userId() : FMAccount::get().userId();
    m_model->setGroup(roomId, me, nickname);
}

void FMSharedFileWindow::uploadFile() {
    // The callback may run after the window is gone, so it holds a guarded pointer rather than
    // this. An empty path means nothing was chosen and is ignored.
    QPointer<FMSharedFileWindow> self(this);
    FMFileHelpers::selectFileToUpload([self](const QString& path) {
        if (self && !path.isEmpty()) self->shareFile(path);
    });
}

bool FMSharedFileWindow::shareFile(const QString& path) {
    switch (m_model->share(path)) {
    case FMSharedFileListModel::Share::Shared: return true;
    case FMSharedFileListModel::Share::TooLarge:
        // The text is localized before the name is put in, because the lookup needs the unchanged
        // template. For /tmp/a.zip just "a.zip" replaces the placeholder.
        FMHUD::showText(FMKit::localized(QStringLiteral("\"%@\"文件过大，无法发送，请重新选择"))
                            .replace(QStringLiteral("%@"), QFileInfo(path).fileName()));
        return false;
    case FMSharedFileListModel::Share::Unreadable:
        FMHUD::showText(FMKit::localized(QStringLiteral("暂不支持该文件类型")));
        return false;
    // Refused without a message, unlike the two cases above.
    case FMSharedFileListModel::Share::NoGroup: return false;
    }
    return false;
}

void FMSharedFileWindow::openFile(const FMSharedFileModel& file) {
    const QString target = FMSharedFileListModel::openTarget(file);
    // Recorded before the attempt, so lastOpened() names the target even when opening fails.
    m_lastOpened = target;
    // Type 1 goes to the image preview window; other types are handed to FMFileHelpers.
    if (file.type == 1) {
        // The local copy when there is one: no second fetch, and it works offline.
        auto* preview = FMWindow::make<FMImagePreview>();
        preview->isNeedCountdown = false;
        preview->setFileName(file.name);
        // A path that the preview does not allow falls back to the file's address.
        preview->setUrl(FMImagePreview::isAllowedLocalPath(file.filePath) ? file.filePath : file.url);
        preview->showWindow();
        return;
    }
    if (FMFileHelpers::openFile(file.filePath, file.url, session())) return;
    // Reached when openFile() reports failure. The path is passed on just when the local copy
    // exists; otherwise it is empty and the name alone identifies the file.
    FMDesktopOpening::fileNotOpened(this, FMSharedFileListModel::hasLocalFile(file) ? file.filePath : QString(), file.name);
}

void FMSharedFileWindow::forwardFile(const FMSharedFileModel& file) {
    const QString me = session() ? session()->userId() : FMAccount::get().userId();
    FMForwarding::forwardMsg(FMSharedFileListModel::forwardMessage(file, me));
}

// Just the shareId matters here, so an older copy of the record, such as one held by a menu
// action, still names the right file.
void FMSharedFileWindow::deleteFile(const FMSharedFileModel& file) { m_model->deleteFile(file.shareId); }

void FMSharedFileWindow::saveasFile(const FMSharedFileModel& file) {
    // Checked again at the time of saving, as the record may have been copied when the menu was
    // filled and the file may have gone since.
    if (!FMSharedFileListModel::hasLocalFile(file)) return;
    const QString suffix = QFileInfo(file.filePath).suffix();
    // For report.pdf the filter is "*.pdf;;*", that is the file's own type first and then
    // everything. Without a suffix the filter stays empty.
    const QString filter = suffix.isEmpty() ? QString() : QStringLiteral("*.%1;;*").arg(suffix);
    const QString target = FMFileDialogs::saveFileName(this, file.name, filter);
    if (target.isEmpty()) return;
    const QString error = FMSharedFileListModel::saveCopy(file, target);
    if (!error.isEmpty()) FMHUD::showText(error);
}

void FMSharedFileWindow::menuNeedsUpdate(int row) {
    // Clearing comes before the checks, so a point outside the rows or a vanished record leaves an
    // empty menu. It also deletes the old actions the menu owns, and their connections go with
    // them.
    m_menu->clear();
    if (row < 0 || row >= m_model->rowCount()) return;
    // The row value names the file by shareId; the full record is fetched from the model and may
    // be absent.
    const auto file = m_model->record(m_model->valueAt(row).file.shareId);
    if (!file) return;
    for (const auto item : m_model->menuItems(file->shareId)) {
        QAction* action = m_menu->addAction(FMKit::localized(FMSharedFileListModel::menuTitle(item)));
        // Held by value: the list can change while the menu is open, and the action must still
        // apply to the file that was clicked, not to whatever has moved to that row.
        const FMSharedFileModel copy = *file;
        connect(action, &QAction::triggered, this, [this, item, copy] {
            switch (item) {
            case FMSharedFileListModel::MenuItem::Preview: openFile(copy); break;
            case FMSharedFileListModel::MenuItem::Forward: forwardFile(copy); break;
            case FMSharedFileListModel::MenuItem::Delete: deleteFile(copy); break;
            case FMSharedFileListModel::MenuItem::SaveAs: saveasFile(copy); break;
            }
        });
    }
}

// Tests the same rectangles paint() draws, in order: start, cancel, download, then the row itself.
// With a 500 wide row whose top is at 160, a press at (475, 220) hits cancel during a transfer and
// the download button otherwise. A press that misses the buttons, even one on the bar, falls
// through to opening the file.
void FMSharedFileWindow::pressAt(const QPoint& point) {
    const QModelIndex index = m_list->indexAt(point);
    if (!index.isValid()) return;
    const QRect r = m_list->visualRect(index);
    const FMSharedFileRow row = m_model->valueAt(index.row());
    const QString id = row.file.shareId;
    const auto look = FMSharedFileListModel::lookOf(row.taskStatus);
    if (look.progressShown && FMSharedFileCell::startRect(r).contains(point)) {
        m_model->press(id, FMSharedFileListModel::Button::Start);
    } else if (look.progressShown && FMSharedFileCell::cancelRect(r).contains(point)) {
        m_model->press(id, FMSharedFileListModel::Button::Cancel);
    } else if (look.downloadShown && FMSharedFileCell::downloadRect(r).contains(point)) {
        // A non-empty answer is a local path to reveal; an empty one leaves nothing more to do
        // here. The folder is opened, not the file: /a/b.txt opens /a.
        const QString local = m_model->press(id, FMSharedFileListModel::Button::Download);
        if (!local.isEmpty()) {
            m_lastRevealed = local;
            FMDesktopOpening::openFolder(QFileInfo(local).absolutePath());
        }
    } else if (const auto file = m_model->record(id);
               file && FMSharedFileListModel::hasLocalFile(*file) && !file->fileMD5.isEmpty()) {
        // Opening from the row needs both a local copy and a recorded MD5; without either the
        // press does nothing.
        openFile(*file);
    }
    // Rows act as buttons, so no selection is left behind after a press, whichever branch ran.
    m_list->clearSelection();
}

bool FMSharedFileWindow::eventFilter(QObject* watched, QEvent* event) {
    // A comparison first: while the window is destroyed Qt still sends the
    // list's viewport events, and then it is no viewport any more.
    if (watched && watched == m_listViewport) {
        if (event->type() == QEvent::MouseButtonRelease) {
            auto* e = static_cast<QMouseEvent*>(event);
            // Acts on release of the left button, and the event still goes on to the base class
            // below.
            if (e->button() == Qt::LeftButton) pressAt(e->position().toPoint());
        } else if (event->type() == QEvent::ContextMenu) {
            auto* e = static_cast<QContextMenuEvent*>(event);
            // Outside the rows indexAt() gives an invalid index whose row is -1, which empties the
            // menu, so nothing pops up. The event is consumed in that case too.
            menuNeedsUpdate(m_list->indexAt(e->pos()).row());
            // popup() returns at once, unlike exec(), so the chosen action runs later from the
            // event loop.
            if (!m_menu->isEmpty()) m_menu->popup(e->globalPos());
            return true;
        }
    }
    return FMWindow::eventFilter(watched, event);
}
