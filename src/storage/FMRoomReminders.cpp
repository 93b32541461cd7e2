/*
 * Default receiver of group control reminders: it drops the message, and one shared instance
 * serves every caller of fallback().
 */
#include "storage/FMRoomReminders.h"

void FMRoomReminders::roomRemind(const std::shared_ptr<JXMessageObject>&) {}

FMRoomReminders& FMRoomReminders::fallback() {
    static FMRoomReminders none;
    return none;
}
