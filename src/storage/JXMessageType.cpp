/*
 * Answers which sets a message type number belongs to. Sets kept as tables are scanned by
 * contains(), and the same tables are handed out as spans; visibility adds a rule for numbers
 * below 100, and two small sets are spelled out in code. The sets overlap, so membership in one
 * does not rule out another: 932 is both visible and room control.
 */
#include "storage/JXMessageType.h"

namespace JXMessageTypes {
namespace {

constexpr Range kVisibleExtra[] = {
    {103, 104}, {113, 114}, {143, 144}, {202, 202}, {804, 805},
    {905, 905}, {932, 932}, {980, 982},
};
constexpr Range kRoomControl[] = {
    {901, 904}, {906, 906}, {910, 915}, {932, 932},
};
constexpr Range kAudioMeeting[] = {{120, 122}};
constexpr Range kAddFriend[] = {{500, 599}};
constexpr Range kSeqNo[] = {{1, 9}, {28, 29}, {80, 82}};
constexpr Range kReadDel[] = {{1, 3}, {6, 6}, {94, 94}};
constexpr Range kNoEncrypt[] = {
    {26, 26}, {100, 104}, {110, 118}, {120, 124}, {140, 140}, {142, 145},
    {202, 202}, {804, 804},
};
constexpr Range kNonsupport[] = {
    {46, 46}, {85, 85}, {99, 99}, {115, 118}, {120, 122}, {140, 140},
    {142, 145}, {301, 304}, {915, 924}, {930, 931}, {933, 933}, {937, 941},
    {943, 945}, {950, 953}, {955, 956}, {960, 961}, {970, 970}, {1100, 1100},
};

} // namespace

// The tables have static storage, so a span stays valid for the whole run and can be kept without
// a copy.
std::span<const Range> visibleExtra() { return kVisibleExtra; }
std::span<const Range> roomControl() { return kRoomControl; }
std::span<const Range> audioMeeting() { return kAudioMeeting; }
std::span<const Range> addFriend() { return kAddFriend; }
std::span<const Range> seqNo() { return kSeqNo; }
std::span<const Range> readDel() { return kReadDel; }
std::span<const Range> noEncrypt() { return kNoEncrypt; }
std::span<const Range> nonsupport() { return kNonsupport; }

// Both ends of a range count, and the ranges need no order, since they are tried until one fits.
bool contains(std::span<const Range> set, qint64 type) {
    for (const Range& r : set)
        if (type >= r.lo && type <= r.hi) return true;
    return false;
}

bool isVisible(qint32 type) {
    // Numbers below 100 never reach the table, so an entry for one there would have no effect: 45
    // is visible at once, 26 is not. 102 goes on to the table and, lying outside its ranges, is
    // not visible.
    if (type < 100) return type != 0 && type != JXMessageTypeIsRead;
    return contains(kVisibleExtra, type);
}
bool isRoomControl(qint32 type) { return contains(kRoomControl, type); }
bool isAudioMeeting(qint32 type) { return contains(kAudioMeeting, type); }
bool isAddFriend(qint32 type) { return contains(kAddFriend, type); }
bool isSeqNo(qint32 type) { return contains(kSeqNo, type); }
bool readsOnlyLive(qint32 type) { return type == 904 || type == 907 || type == 913 || type == 925; }
bool isReadDel(qint64 type) { return contains(kReadDel, type); }
bool isNoEncrypt(qint64 type) { return contains(kNoEncrypt, type); }
bool isNonsupport(qint64 type) { return contains(kNonsupport, type); }
bool carriesFile(qint64 type) {
    switch (type) {
    case JXMessageTypeImage: case JXMessageTypeVoice: case JXMessageTypeSticker: case JXMessageTypeVideo:
    case JXMessageTypeAudioFile: case JXMessageTypeFile: case JXMessageTypeGroupFileUpload:
    case JXMessageTypeGroupFileDelete: case JXMessageTypeGroupFileDownload:
        return true;
    default:
        return false;
    }
}

} // namespace JXMessageTypes
