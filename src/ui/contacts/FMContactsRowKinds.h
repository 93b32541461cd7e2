#pragma once

#include <QRect>
#include <QString>

class QPainter;

// The painted rows of the contacts screens (contacts list, friend requests,
// blacklist, user search, group list) and where their buttons lie, so a
// page can tell which button a click hit.
namespace FMContactsRowKinds {
// Registers every kind once.
void registerAll();

// The buttons of a friend-request row (first, then second), a blacklist
// row's "移除黑名单" and a search row's action, in the row's coordinates.
QRect requestButtonRect(const QRect& row, int which);
QRect blacklistButtonRect(const QRect& row);
QRect searchButtonRect(const QRect& row);
// The image of a fixed row or system account ("system_user_..."), empty
// for any other id.
QString fixedImageOf(const QString& userId);

// A filled accent button with a white title (or an outlined one).
void paintButton(QPainter* painter, const QRect& rect, const QString& title, bool filled);
} // namespace FMContactsRowKinds
