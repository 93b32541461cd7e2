#pragma once

#include "presentation/FMRemarkSaving.h"
#include "storage/FMUserModel.h"

#include <QObject>
#include <QString>

#include <optional>

// The friend page of the contacts pane: what it shows of one user, its
// remark edit and the refill when the stored profile changes. Qt Core only;
// main thread.
class FMFriendPageModel : public QObject {
    Q_OBJECT
public:
    struct Fields {
        QString nickname;
        QString sexImage; // "" for none
        // The note about the friend, else what the friend wrote about themselves.
        QString description;
        QString remark;
        QString account;
        QString area; // "--" when unknown
        bool showsRemark = true; // false for the service accounts
    };

    explicit FMFriendPageModel(QObject* parent = nullptr);

    void setUser(const FMUserModel& user);
    const FMUserModel& user() const { return m_user; }
    // While a remark save is out, the remark is the text being saved.
    Fields fields() const;
    static Fields fieldsOf(const FMUserModel& user);

    // End of a remark edit: saved only when the text differs from the stored
    // remark and from the one on its way; the page is refilled when the
    // store announces the accepted remark. Answers whether the text goes.
    bool commitRemark(const QString& text);
    // "发消息": the main screen opens the chat (named notification).
    void startChat();

Q_SIGNALS:
    void changed();
    // The user's row went: no longer a friend (deleted here or by them).
    void userRemoved();

private:
    FMUserModel m_user;
    // A refused remark: the stored one again.
    FMRemarkSaving m_remarks{[this](const QString&, const QString&, bool) { Q_EMIT changed(); }};
};

// The friend editor's save: which of the form's fields changed. A field
// counts when it holds text that differs from the value stored for the
// friend; an emptied field removes nothing on its own.
struct FMFriendEdits {
    std::optional<QString> remark;
    std::optional<QString> describe;
    std::optional<QString> phone;
    bool isEmpty() const { return !remark && !describe && !phone; }

    static FMFriendEdits of(const FMUserModel& stored, const QString& remark, const QString& describe,
                            const QString& phone);
};

// The friend editor: fills the form from the record, fetches the record and
// the tags afresh, and saves what changed: remark and description together
// when either did (one request), the phone number on its own.
class FMFriendEditorModel : public QObject {
    Q_OBJECT
public:
    explicit FMFriendEditorModel(QObject* parent = nullptr);

    void setUser(const FMUserModel& user);
    const FMUserModel& user() const { return m_user; }
    // "user/get" into the record, then `changed`.
    void refresh();
    // Sends the changed fields; answers the number of requests sent. Their
    // end is `saveEnded`.
    int save(const QString& remark, const QString& describe, const QString& phone);
    bool isSaving() const { return m_saving > 0; }

Q_SIGNALS:
    void changed();
    // The requests of a save have all ended: accepted, or not every one
    // (each failure was reported by its endpoint).
    void saveEnded(bool accepted);

private:
    FMUserModel m_user;
    int m_saving = 0;
    bool m_saveFailed = false;
};
