#pragma once

#include "ui/kit/FMImageView.h"

#include <QPixmap>
#include <QVariant>
#include <functional>

class FMImageLoader;
class FMUserModel;

// Decoded pictures of the image loader's bytes, shared by every view.
namespace FMWebImage {
// The shared loader with the picture filter installed.
FMImageLoader* loader();
// The loader's bytes for `key` decoded (memory, then disk); null when none.
QPixmap cachedPixmap(const QString& key);
QPixmap decode(const QString& key, const QByteArray& data);
// Forgets the decoded picture of a key.
void forget(const QString& key);
// Whether bytes are a picture the toolkit can show (the loader's filter).
bool isImageData(const QByteArray& data);
} // namespace FMWebImage

// The avatar of a user or a group. Set from an id (text or number) or a user
// record; loads the avatar through the image loader with the cached picture
// (or a placeholder) meanwhile; reloads when the avatar of the id it shows is
// announced changed (the typed avatar change, FMChangeHub::avatars); reports
// clicks with its id. The fixed system accounts show local images without
// any request.
class ProfilePhotoView : public FMImageView {
    Q_OBJECT
public:
    explicit ProfilePhotoView(QWidget* parent = nullptr);
    ~ProfilePhotoView() override;

    QVariant userObj() const { return m_userObj; }
    // null clears; a text is an id (group or not from the stored friend row);
    // a number is its text; anything else clears the picture only.
    void setUserObj(const QVariant& object);
    void setUserObj(const FMUserModel& user);

    std::function<void(const QString& userId)> didClickAction;
    QString userId() const { return m_userId; }
    bool isGroup() const { return m_isGroup; }
    QString headURL() const { return m_headURL; }

    void downloadImage();
    // Whether the view shows the user's own picture (fetched or cached), not
    // a drawn stand-in for a user without one.
    bool hasPicture() const { return m_hasPicture; }
    // How many times the view (re)loaded its avatar.
    int loadCount() const { return m_loads; }

    // The one avatar address rule (or a fixed account's local image name;
    // empty for no id).
    static QString getUserHeadImgUrlStringWithUserID(const QVariant& userId, bool isGroup);
    // The cached picture of the id's address (null for fixed ids and misses).
    static QPixmap imageCacheWithUserId(const QVariant& userId, bool isGroup);
    // Fetches the id's avatar anew 0.5 s later and, when a picture comes,
    // replaces the cached one and announces the change to every view.
    static void removeCacheWithUserId(const QVariant& userId, bool isGroup);
    // A local image by name (drawn when the application has no artwork).
    static QPixmap localImage(const QString& name);

    // Views showing an id (the change announcement reaches only these).
    static int viewCountForUserId(const QString& userId);

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void setShownId(const QString& userId, bool isGroup);
    void clearImage();

    QVariant m_userObj;
    QString m_userId;
    bool m_isGroup = false;
    QString m_headURL;
    quint64 m_ticket = 0;
    int m_loads = 0;
    bool m_hasPicture = false;
};
