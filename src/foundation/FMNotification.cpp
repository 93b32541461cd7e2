/*
 * Looks up notification subjects by name through their position in a fixed list, and builds setter
 * names from property names.
 */
#include "foundation/FMNotification.h"

const QStringList& FMNotification::subjectNames() {
    // The position of a name is its index in m_subjects, so both must keep the same order and
    // length.
    static const QStringList names = {
        "loginInfoDidChangeSubject", "receivedAnNewMessageNotify", "friendListDidChangeSubject",
        "groupListChangeNotify",     "groupMemberListChangeNotify", "userInfoDidChangeSubject",
        "userProfilePhotoChangeNotify", "msgHistoryChangeNotify",   "clearAllMsgHistoryNotify",
        "messageChangeNotify",       "messageDidDeleteNotify",      "friendTagListChangeNotify",
        "enterChatRoomSubject",      "sharedFileListDidChangeNotify", "collectInfoChangeNotify",
    };
    return names;
}

FMSubject* FMNotification::subjectNamed(const QString& name) {
    const int i = subjectNames().indexOf(name);
    // Names match case-sensitively; an unknown one gives null, which callers must check.
    return i < 0 ? nullptr : &m_subjects[i];
}

QString FMNotification::creatSetterWithPropertyName(const QString& name) {
    if (name.isEmpty()) return {};
    // Only the first letter changes: "userName" gives "setUserName:".
    return QStringLiteral("set") + name.left(1).toUpper() + name.mid(1) + QStringLiteral(":");
}
