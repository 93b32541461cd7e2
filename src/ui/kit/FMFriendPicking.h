#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QWidget;
class FMAccountSession;
class FMUserModel;

// What a screen asks of the friend picker.
struct FMFriendPickRequest {
    QString title;
    bool multiple = true;
    // Chosen from the start and not removable.
    QStringList requiredIds;
    // Left out of the candidates unless required.
    QStringList ignoredIds;
    // Chosen from the start.
    QStringList preselectedIds;
    // The people offered; none: the stored friends.
    std::optional<QList<std::shared_ptr<FMUserModel>>> candidates;
    // Rows show the names used inside a group.
    bool inGroup = false;
    // Only people with a known end-to-end key may be chosen.
    bool secret = false;
    // A meeting's invitees: the older member picker over the main window
    // (ticks only, in the order ticked).
    bool meeting = false;
    // Laid over the main window instead of a window of its own (the chat
    // settings' group creation and invitation).
    bool overMainWindow = false;
};

// Gets the chosen user ids; not called when the user cancels.
using FMFriendPickDone = std::function<void(const QStringList& userIds)>;
using FMFriendPicker =
    std::function<void(QWidget* parent, FMAccountSession* session, const FMFriendPickRequest&, FMFriendPickDone)>;

// Screens that need friends chosen go through here, so they do not depend
// on the picker windows; the application's composition installs them.
namespace FMFriendPicking {
void install(FMFriendPicker picker);
bool installed();
// Opens the installed picker; does nothing when none is installed.
void pick(QWidget* parent, FMAccountSession* session, const FMFriendPickRequest& request, FMFriendPickDone done);
} // namespace FMFriendPicking
