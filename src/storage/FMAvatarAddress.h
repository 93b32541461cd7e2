#pragma once

#include <QString>

// Where avatars lie on the download server: the one rule every user record,
// the HTTP facade and the screens share. The base is the configuration's
// avatar download address.
namespace FMAvatarAddress {

// The avatar of a user or group:
//   user:  base + "avatar/t/<folder>/<id>.jpg", folder = the id's leading
//          integer (32-bit, saturating) remainder 10000, sign kept;
//   group: base + "avatar_group/t/<a>/<b>/<id>.jpg", with the id's 32-bit
//          hash h: a = |h rem 10000|, b = |h rem 20000|.
// The id enters as one path segment (see pathSegment).
// The fixed system accounts answer the name of their local image instead
// (group or not); an empty id answers the empty text.
QString userHeadImgUrl(const QString& userId, bool isGroup);

// An id as one path segment: "/", "\\", "?", "#", "%" and control characters
// percent-encoded, and "." or ".." with their dots encoded; anything else as is.
QString pathSegment(const QString& id);

// The local image name of a fixed system account (a "/resource" suffix is
// ignored); empty for any other id.
QString systemImageName(const QString& userId);

} // namespace FMAvatarAddress
