#pragma once

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class FMCollectModel;
class QObject;
class FMUserModel;
class JXMessageObject;

// What the favourites list does with one item: opening it by its type, the
// row menu, forwarding it to chats and deleting it. Screens carry these out;
// the rules live here, on Qt Core.
namespace FMFavouriteActions {

enum class Open {
    Nothing,
    ImagePreview, // `address`: the picture
    Player,       // `address`: the local video file
    File,         // `path` when it exists, else `address`
    Voice,        // `address`: played in the voice player, as a voice message plays
    Link,         // `address`, `title`: the plain web-page window
    Article,      // `address`, `title`: the article browser
    Merged,       // the favourites window of the record
};

struct Opening {
    Open what = Open::Nothing;
    QString address;
    QString path;
    QString title;
};

// What a click on the item opens. A local file counts only when it is the
// copy a download wrote into the file cache (the stored name is the
// server's text, never a path to open).
Opening openingOf(const FMCollectModel& item);

// The row menu's entries, in order: "转发" unless a merged record, "删除"
// outside the favourites window; nothing for type 8.
QStringList menuOf(const FMCollectModel& item, bool inFavouritesWindow);

// The message a favourite becomes when forwarded to one chat, at `now`
// (seconds): image 2, video 6, file 9, voice 3, text 1, link 82; null for
// other types. `pictureSize` is the picture's size for images and videos
// (an empty size: 0 x 0 for images, 160 x 220 for videos).
std::shared_ptr<JXMessageObject> forwardMessage(const FMCollectModel& item, const FMUserModel& target, double now,
                                                QSize pictureSize = {});

// Forwards the favourite to each chosen chat, in order: one message with
// its own id each, stored in its conversation and sent. A video's cover
// size is looked up first (a local copy's frame, else 160 x 220) and its
// messages go once, whatever the cover lookup answers later. A message the
// store does not keep is not sent; the person is told once. `sent` gets
// the messages once they are sent (tests).
void forward(const FMCollectModel& item, const QList<std::shared_ptr<FMUserModel>>& targets,
             std::function<void(const QList<std::shared_ptr<JXMessageObject>>&)> sent = {});

// Plays a voice favourite in the voice player, as its message would play:
// a click that plays nothing is answered (no sound output, or a sound that
// could not be had or read). Reports end with `monitor`.
void playVoice(const FMCollectModel& item, const QObject* monitor);

// Deletes the favourite on the server; `done(true)` only after the server
// accepted it (the stored row is gone by then), `done(false)` on a refusal
// or failure, nothing sent without a record id.
void remove(const FMCollectModel& item, std::function<void(bool removed)> done);

} // namespace FMFavouriteActions
