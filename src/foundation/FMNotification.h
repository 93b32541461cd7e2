#pragma once

#include "foundation/FMSingleton.h"
#include "foundation/FMSubject.h"

#include <QStringList>

// Application-wide event hub. Each subject carries one kind of change; the
// value conventions are noted per subject (null = reload everything shown).
class FMNotification : public FMSingleton {
    Q_GADGET
    FM_SINGLETON(FMNotification)
public:
    FMSubject& loginInfoDidChangeSubject() { return m_subjects[0]; }    // null
    FMSubject& receivedAnNewMessageNotify() { return m_subjects[1]; }   // not posted (FMChangeHub's New is)
    FMSubject& friendListDidChangeSubject() { return m_subjects[2]; }   // null
    FMSubject& groupListChangeNotify() { return m_subjects[3]; }        // null
    FMSubject& groupMemberListChangeNotify() { return m_subjects[4]; }  // room id
    FMSubject& userInfoDidChangeSubject() { return m_subjects[5]; }     // user model, user id or null
    FMSubject& userProfilePhotoChangeNotify() { return m_subjects[6]; } // user or group id
    FMSubject& msgHistoryChangeNotify() { return m_subjects[7]; }       // chat id or null
    FMSubject& clearAllMsgHistoryNotify() { return m_subjects[8]; }     // chat id
    FMSubject& messageChangeNotify() { return m_subjects[9]; }          // message id
    FMSubject& messageDidDeleteNotify() { return m_subjects[10]; }      // message id
    FMSubject& friendTagListChangeNotify() { return m_subjects[11]; }   // copy of the stored tags
    FMSubject& enterChatRoomSubject() { return m_subjects[12]; }        // user or room id
    FMSubject& sharedFileListDidChangeNotify() { return m_subjects[13]; } // room id
    FMSubject& collectInfoChangeNotify() { return m_subjects[14]; }     // collect id

    static constexpr int kSubjectCount = 15;
    // Subject names in declaration order.
    static const QStringList& subjectNames();
    // The subject of that name, or null.
    FMSubject* subjectNamed(const QString& name);
    // "messageChangeNotify" -> "setMessageChangeNotify:"
    static QString creatSetterWithPropertyName(const QString& name);

private:
    // Subjects exist as soon as the hub does, on whichever thread first asks.
    FMNotification() = default;
    FMSubject m_subjects[kSubjectCount];
};
