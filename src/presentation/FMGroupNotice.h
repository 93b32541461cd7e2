#pragma once

#include "presentation/FMRowModel.h"
#include "storage/FMUserModel.h"

#include <QMetaType>
#include <QString>

// One notice row of the group notices window.
struct FMGroupNoticeRow {
    QString noticeId;
    QString userId;
    QString nickname;
    QString text;
    double time = 0; // seconds since 1970
    bool canManage = false; // the edit and delete buttons are shown
};
Q_DECLARE_METATYPE(FMGroupNoticeRow)

// The notices of one group, in the record's order, and the commands of its
// window: publish (or republish an edited notice in its place) and delete.
// Owners and administrators (role below 3) manage notices; the server has
// the last word on every write. Qt Core only; main thread.
class FMGroupNoticeModel : public FMRowListModel<FMGroupNoticeRow> {
    Q_OBJECT
public:
    static constexpr const char* kRowKind = "FMGroupNoticeRowKind";
    enum class Publish { EmptyAlert, Blank, Sent, NotAllowed };

    explicit FMGroupNoticeModel(QObject* parent = nullptr);

    // The group's record as handed over; the server's follows `refresh`.
    void setGroup(const FMUserModel& group);
    const FMUserModel& group() const { return m_group; }
    bool canManage() const { return m_group.role < 3; }
    // "room/get": the stored record comes back through the store's change.
    void refresh();

    // An empty text asks for the alert; spaces and line breaks only do
    // nothing; else the text is sent as typed. While a notice is being
    // edited, the new text replaces that notice.
    Publish publish(const QString& text);
    // Starts editing a notice; answers its text.
    QString beginEdit(const QString& noticeId);
    void endEdit() { m_editingId.clear(); }
    QString editingId() const { return m_editingId; }
    void remove(const QString& noticeId);

    // Seconds since 1970 of a notice's time, read in seconds or milliseconds.
    static double secondsOf(const QVariant& time);

Q_SIGNALS:
    // A publish the server accepted, after the group was refreshed.
    void published();
    // The list changed (also when it became empty).
    void changed();

private:
    void fill();

    FMUserModel m_group;
    QString m_editingId;
};
