#pragma once

#include "foundation/FMSubject.h"
#include "presentation/FMRowModel.h"
#include "storage/FMSharedFileModel.h"

#include <QHash>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <memory>

class FMFileServer;
class JXMessageObject;

// What a shared file's row shows of its transfer, by the transfer's status.
struct FMSharedFileTransferLook {
    bool progressShown = false;  // the bar with the start and cancel buttons
    bool downloadShown = false;  // the single button on the right
    QString startImage;          // empty: unchanged
    QString downloadImage;       // empty: unchanged
    bool activeBar = false;      // the accent colour; else grey
    bool uploadDone = false;     // the row's upload mark goes (in memory)
};

// One row of the shared files window: a copy of the record and its transfer.
struct FMSharedFileRow {
    FMSharedFileModel file;
    bool hasTransfer = false;
    quint64 taskStatus = 3;
    double progress = 0; // 0...1
};
Q_DECLARE_METATYPE(FMSharedFileRow)

// The shared files of one group, newest first, and the window's commands:
// the server refresh (the whole list, 1000 files), sharing a chosen file,
// the transfer buttons of a row, its menu (open, forward, delete, save a
// copy) and cancelling an upload. Each row follows its transfer front.
// Qt Core only; main thread.
class FMSharedFileListModel : public FMRowListModel<FMSharedFileRow> {
    Q_OBJECT
public:
    static constexpr const char* kRowKind = "FMSharedFileCell";
    static constexpr quint64 kPageSize = 1000;

    enum class MenuItem { Preview, Forward, Delete, SaveAs };
    enum class Share { Shared, TooLarge, Unreadable, NoGroup };
    // The buttons of a row.
    enum class Button { Start, Cancel, Download };

    explicit FMSharedFileListModel(QObject* parent = nullptr);
    ~FMSharedFileListModel() override;

    // The group's room id; the stored list at once, then the server's.
    void setGroup(const QString& roomId, const QString& myUserId, const QString& myNickname);
    QString roomId() const { return m_roomId; }
    // The group's record id: once its row says this account is no member
    // (left, removed, dissolved, gone from the store), groupLeft is said.
    void setGroupId(const QString& groupId);
    QString groupId() const { return m_groupId; }
    // The stored rows (no request).
    void updateDataSource();
    // The stored rows, then "room/share/find" (page 0 of 1000); uploads
    // whose registration failed are registered again.
    void requestDataSource();

    // Records a chosen file as a new shared file at the top; its row starts
    // the upload. Files over the upload limit are refused.
    Share share(const QString& path);

    // A row's button, as the cell acts on it. Download answers the local
    // path to reveal when the file is on this machine (nothing is started).
    QString press(const QString& shareId, Button button);

    // The menu of a row, read afresh from the table.
    QList<MenuItem> menuItems(const QString& shareId) const;
    static QString menuTitle(MenuItem item);
    // The record as stored (else the row's copy); null when unknown.
    std::shared_ptr<FMSharedFileModel> record(const QString& shareId) const;

    // "room/share/delete"; the row goes when the server has dropped it.
    void deleteFile(const QString& shareId);
    // A file message carrying the record's URL (and local file), to forward.
    static std::shared_ptr<JXMessageObject> forwardMessage(const FMSharedFileModel& file, const QString& myUserId);
    // What opens a file: the local copy when there is one, else the URL.
    static QString openTarget(const FMSharedFileModel& file);
    // Copies the local file over `target`; an error text, or empty.
    static QString saveCopy(const FMSharedFileModel& file, const QString& target);

    // Pure rules of the row.
    static FMSharedFileTransferLook lookOf(quint64 taskStatus);
    static QString dateText(double seconds); // the localised "yyyy年MM月dd日", "" for 0
    static QString sizeText(quint64 size);
    static QString extensionOf(const FMSharedFileModel& file);
    static bool hasLocalFile(const FMSharedFileModel& file);

    // The front of a row (tests).
    std::shared_ptr<FMFileServer> frontOf(const QString& shareId) const { return m_fronts.value(shareId); }

Q_SIGNALS:
    void groupLeft();

private:
    void attach(FMSharedFileRow& row);
    void checkMembership();
    void transferChanged(const QString& shareId);

    QString m_roomId;
    QString m_groupId;
    bool m_left = false;
    QString m_me;
    QString m_myNickname;
    QHash<QString, std::shared_ptr<FMFileServer>> m_fronts;
    std::unique_ptr<QObject> m_monitor; // ends the monitoring of every front at once
    FMSubscription m_changes;
    FMSubscription m_membership;
};
