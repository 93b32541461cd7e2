#pragma once

#include "foundation/FMSubject.h"
#include "presentation/FMNextTurn.h"
#include "presentation/FMRowModel.h"

#include <QHash>
#include <QMetaType>
#include <QString>

class FMUserModel;

// One blacklisted user.
struct FMBlacklistRowValue {
    QString userId;
    QString name;        // display name, may be empty
    QString description; // "我已拉黑<name>"
    bool operator==(const FMBlacklistRowValue&) const = default;
};
Q_DECLARE_METATYPE(FMBlacklistRowValue)

// The blacklist as the server reports it ("friends/blacklist", one page of
// 1000), asked again when the friend set changes. Removing names the user
// by id; the row leaves when the list is asked again after the removal.
class FMBlacklistModel : public FMRowListModel<FMBlacklistRowValue> {
    Q_OBJECT
public:
    static constexpr int kPageSize = 1000;
    explicit FMBlacklistModel(const QString& myUserId, QObject* parent = nullptr);

    void request();
    // "friends/blacklist/delete" at once; false when the user is not listed.
    bool remove(const QString& userId);
    bool hasLoaded() const { return m_loaded; }
    int requests() const { return m_requests; }
    void applyReply(const QVariant& data);

Q_SIGNALS:
    void loaded();

private:
    QString m_me;
    bool m_loaded = false;
    FMNextTurn m_nextTurn;
    int m_requests = 0;
    FMSubscription m_contacts;
};
