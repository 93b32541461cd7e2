#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class FDBOpening;

// The sign-in's hand-over to the account's session. From the moment the
// sign-in knows the account its database opens off the main thread (with
// thousands of conversations that would stall the window); once the
// sign-in has ended and the opening is done, the account is handed over
// with it, or, when its file could not be opened, refused. It owns the
// opening all that time, and waiting for it is one of its states:
//   Idle      no opening
//   Opening   an account's file opens; its sign-in has not ended yet
//   Waiting   the sign-in has ended; the hand-over follows the opening
// A later account's sign-in takes the place of an earlier one's, whose
// opening is let go without waiting for it; while a finished sign-in waits,
// another account merely becoming known changes nothing. Main thread only.
class FMSignInHandOver : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, Opening, Waiting };
    // A finished sign-in whose file opened: its account and the opening,
    // for the session to take over.
    using Ready = std::function<void(const QString& userId, std::unique_ptr<FDBOpening> opening)>;
    // A finished sign-in whose file could not be opened.
    using Refused = std::function<void(const QString& userId)>;

    FMSignInHandOver(Ready ready, Refused refused, QObject* parent = nullptr);
    ~FMSignInHandOver() override;

    // The sign-in knows the account (its password checked): its file starts
    // opening.
    void accountKnown(const QString& userId);
    // The sign-in ended: the account is handed over once its file is open
    // (at once when it already is).
    void signInEnded(const QString& userId);

    State state() const { return m_state; }
    // The account of the opening held (empty when Idle).
    QString account() const;

private:
    void open(const QString& userId);
    void handOver();

    Ready m_ready;
    Refused m_refused;
    State m_state = State::Idle;
    std::unique_ptr<FDBOpening> m_opening;
};
