#pragma once

#include <QHash>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class FMCollectModel;
class FMFileServer;

// What a favourites row shows, worked out once from its record: the row
// kinds read only this value and paint it. Every row is 105 points high.
struct FMFavouriteRowValue {
    QString collectId;
    quint64 type = 0;
    QString kind;       // the row kind's class name; empty: an empty row
    QString title;      // text, link, type-8 image, video, file name, "语音"
    bool titleIsRich = false; // emoji tokens drawn as pictures (text rows)
    QString linkCaption; // link rows: "链接"
    QString link;       // link rows: the address
    QString second;     // file: size text; voice: duration text
    QString date;       // "yyyy年MM月dd日"
    QString from;       // "来自:%@", or empty
    QString icon;       // image resource (file, voice, link rows)
    QString picture;    // image rows: the picture's address; video rows: the video's
    bool animates = false;
    QStringList previews; // merged records: three lines
    QList<bool> previewIsRich;
    bool hasTransfer = false; // file, voice and video rows
};
Q_DECLARE_METATYPE(FMFavouriteRowValue)

namespace FMFavouriteRows {

constexpr int kRowHeight = 105;

// The class name of the row kind of an item type ("FMCollectTextCell" ...);
// empty for a type without a row kind.
QString kindOf(quint64 type);
// The one-line preview of a sub-item of a merged record; `rich` is set for
// a text whose emoji tokens are drawn as pictures. Nothing for other types.
QString previewOf(const FMCollectModel& item, bool* rich = nullptr);
// "yyyy年MM月dd日" of a creation time (seconds, or milliseconds from 1e12).
QString dateText(double createTime);
// "来自:%@" with the name; empty without one.
QString fromText(const QString& toUserName);
// The name of a stored file name or path as the user knows it: its last
// component, without the prefix our download gave the cache copy.
QString shownFileName(const QString& fileName);
// A file row's title: the shown name of its file name, else the last
// component of its address.
QString fileTitle(const FMCollectModel& item);
QString fileExtension(const FMCollectModel& item);
// Whether a picture at this address animates (a ".gif" in any case).
bool animates(const QString& address);
// The whole value of a row.
FMFavouriteRowValue valueOf(const FMCollectModel& item);

} // namespace FMFavouriteRows

// The transfers of the file, voice and video rows of one favourites screen:
// showing a row binds its item's transfer front and resumes it (one front,
// and one download, per file), and the row shows a band of the fraction done
// until the transfer has finished (state 6) or reached 1.0. Main thread; the
// screen repaints the row named by `changed`.
class FMFavouriteTransfers : public QObject {
    Q_OBJECT
public:
    struct Band {
        bool shown = false;
        double progress = 0; // 0…1
    };

    explicit FMFavouriteTransfers(QObject* parent = nullptr);
    ~FMFavouriteTransfers() override;

    // A row of this item came into view: binds its front and resumes it,
    // once per record; `again` binds anew (the record was given again: a
    // reload, a click), which resumes a transfer that had stopped. Types 2,
    // 3 and 4 only.
    void rowShown(const FMCollectModel& item, bool again = false);
    // Forgets the bindings, so every row shown next binds anew.
    void rebindAll();
    Band band(const QString& collectId) const { return m_bands.value(collectId); }
    std::shared_ptr<FMFileServer> front(const QString& collectId) const { return m_fronts.value(collectId); }

Q_SIGNALS:
    void changed(const QString& collectId);

private:
    QHash<QString, Band> m_bands;
    QHash<QString, std::shared_ptr<FMFileServer>> m_fronts;
    // One observation token per row: a new binding ends the old one.
    QHash<QString, std::shared_ptr<QObject>> m_monitors;
};
