#pragma once

#include "api/FMLoginRecord.h"
#include "storage/FMUserModel.h"

#include <QString>
#include <QStringList>

#include <memory>

class JXTimerSource;

// The signed-in user's profile as the login and the own "user/get" reply
// give it, kept in the user default "kLOGIN_MODEL_WRITE_KEY" (never a secret:
// "password" and "userKey" are not taken, and the mapper skips secret
// columns). Changes are written 0.5 s after the last of a burst, once.
// Cleared at logout (removeInfo). One instance for the process.
class FMLoginModel : public FMUserModel {
    Q_GADGET
    FM_MODEL(FMLoginModel)
    Q_CLASSINFO("FDB_defaultTableName", "Login")
    Q_CLASSINFO("fmsql_tableName", "Login")
public:
    FMLoginModel();
    FMLoginModel(const FMLoginModel& other); // a copy has no pending write of its own
    ~FMLoginModel() override;

    static std::shared_ptr<FMLoginModel> sharedInstance();
    // Drops the shared instance (tests); the next sharedInstance() reads the default again.
    static void destroyInstance();

    static constexpr char kWriteKey[] = "kLOGIN_MODEL_WRITE_KEY";

    // Fills the profile from a server dictionary (secrets left out) and
    // schedules the write.
    void fill(const QVariantMap& dictionary, const QString& api = {});
    // Schedules a write 0.5 s from now, cancelling a pending one.
    void setNeedsWrite();
    bool isWritePending() const;
    // Stores the JSON form now.
    void writeInfo();
    // Removes the stored form (and any pending write).
    void removeInfo();

    // The clock of the delayed write; the system clock unless set (tests).
    void setClock(std::shared_ptr<JXTimerSource> clock);

    // The record the endpoints fill (FMLoginRecords): this model.
    static FMLoginRecord& loginRecord();

    // Its JSON form leaves out the name shown in a group: that one is asked
    // of the account's name lookup, and the profile is written before and
    // after any session (the login's reply, a write still due at the end).
    QStringList modelPropertyBlacklist() const override;

private:
    struct Private;
    std::shared_ptr<Private> d;
};
