/*
 * Keeps one picker function for the whole process; a later install replaces the earlier one, and
 * without any, pick drops the request and never calls done.
 */
#include "ui/kit/FMFriendPicking.h"

namespace {
FMFriendPicker& installedPicker()
{
    static FMFriendPicker picker;
    return picker;
}
} // namespace

namespace FMFriendPicking {

void install(FMFriendPicker picker)
{
    installedPicker() = std::move(picker);
}

bool installed()
{
    return bool(installedPicker());
}

void pick(QWidget* parent, FMAccountSession* session, const FMFriendPickRequest& request, FMFriendPickDone done)
{
    if (installedPicker())
        installedPicker()(parent, session, request, std::move(done));
}

} // namespace FMFriendPicking
