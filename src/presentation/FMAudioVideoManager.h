#pragma once

#include <QString>

// Opens the meeting-service room of a call or meeting in the browser (through
// the installed FMDesktop). The address is the configured meeting server, a
// "/", the room (percent-encoded) and a fragment choosing audio or video;
// in cluster mode the server may name another base ("user/openMeet"). Only
// https addresses are opened; a room that does not open (not https, or no
// program of the desktop took it) is told to the person.
class FMAudioVideoManager {
public:
    // Room and fragment of a call type; false for a type that opens nothing.
    static bool roomForType(qint64 type, const QString& roomId, QString* room, QString* ending);
    // The address text from a base, or empty when it is not an https address.
    static QString meetingAddress(const QString& base, const QString& room, const QString& ending);

    // Whether a meeting can open at all: the configured meeting server is an
    // https address, or the cluster's answer names the server.
    static bool canOpenMeetings();

    static void openAudioVideoRoom(qint64 type, const QString& roomId);
};
