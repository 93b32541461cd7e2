#pragma once

#include "foundation/FMWiring.h"

#include <QString>
#include <functional>

// What the core asks of the screens: alerts, the transient overlay and
// relaunching. The application installs its widgets' implementation; the
// fallback only logs, so nothing is shown in tools and tests.
class FMUserInterface {
public:
    virtual ~FMUserInterface() = default;

    // A one-button sheet on the main window; called with non-empty texts only.
    virtual void showAlert(const QString& text);
    // A one-button alert; `dismissed` (may be empty) runs when it is closed.
    virtual void alert(const QString& text, std::function<void()> dismissed);
    // An OK/Cancel question; `confirmed` runs on OK only.
    virtual void confirm(const QString& text, std::function<void()> confirmed);
    // A question that may stop being true while it is up: whether it still
    // waits for its answer, and taking it away unanswered. Empty functions:
    // one that cannot be taken back.
    struct Question {
        std::function<bool()> isOpen;
        std::function<void()> close;
    };
    // Asks as confirm() does, for a caller that may take the question back.
    virtual Question confirmWhileTrue(const QString& text, std::function<void()> confirmed);
    // Starts a new instance of the application and ends this one.
    virtual void relaunch();
    // The transient overlay.
    virtual void hudShowError(const QString& text);
    virtual void hudShowSuccess(const QString& text);
    virtual void hudShowLoading();
    virtual void hudHideLoading();
    // A notice that lasts while what it says holds: shown over the main
    // window (a later text takes its place), never taking a click, until
    // hideLastingNotice.
    virtual void showLastingNotice(const QString& text);
    virtual void hideLastingNotice();

    // The login has ended: the alert, then the relaunch once it is dismissed.
    void alertAndRelaunch(const QString& text);

    static FMUserInterface& fallback();
};

using FMUI = FMWired<FMUserInterface>;
