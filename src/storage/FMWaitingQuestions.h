#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class JXMessageObject;

// Received records whose effect waits for the service's word, kept in the
// account's store until the service answers, so a sign-out, a quit or a
// crash before the answer loses nothing: the record is acknowledged once it
// waits here, in the same commit (table "WaitingQuestions", made on first
// use; a database from before it gains it, its waiting group renames
// carried over). A question is about a subject (a group's jid, a peer's id)
// of its kind; each record waits in a slot of its subject, a newer record
// of the same slot replacing the older: a sender's newer word on the same
// thing is the one the service is asked about, and another sender's word
// displaces nothing. Called on the main thread, inside the caller's
// transaction when it holds one.
namespace FMWaitingQuestions {

enum class Kind {
    GroupRename = 1, // a plain member's 902: the name "room/get" shows
    Membership = 2,  // a 904 or 907 naming this account: its membership "room/get" shows
    Friendship = 3,  // a friendship no own request vouches for: what "user/get" shows
};

struct Waiting {
    std::shared_ptr<JXMessageObject> record; // as it arrived
    QString nameBefore;                      // a group rename's: the group's name when it came
};

// Keeps `record` waiting about `subject` in `slot`, replacing the one kept
// in that slot before; false when it was not stored.
bool keep(Kind kind, const QString& subject, const QString& slot, const JXMessageObject& record,
          const QString& nameBefore = QString());
// What waits about `subject`, in the order it came.
QList<Waiting> waiting(Kind kind, const QString& subject);
// The subjects something of `kind` waits about.
QStringList subjects(Kind kind);
// The group was renamed here to `name`: the name its waiting renames came to.
bool renamed(const QString& jid, const QString& name);
// Forgets `record` when it still waits about `subject` (a newer one in its
// slot stays).
bool forget(Kind kind, const QString& subject, const JXMessageObject& record);

} // namespace FMWaitingQuestions
