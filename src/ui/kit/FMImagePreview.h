#pragma once

#include "foundation/FMSubject.h"
#include "ui/kit/FMWindow.h"
#include "ui/kit/FMKit.h"

class FMImageView;
class FMLabel;
class FMProgressView;
class FMView;
class QMovie;
class QBuffer;

// The window that shows one picture larger: from a local file inside the
// application's own cache or data folders, else from an http(s) address
// through the image loader; GIF pictures play. With the countdown on it
// counts 10 down to 0 once a second after the picture is there and closes on
// the tick that shows 0.
class FMImagePreview : public FMWindow {
    Q_OBJECT
public:
    explicit FMImagePreview(QWidget* parent = nullptr);
    ~FMImagePreview() override;

    QString url() const { return m_url; }
    // Only a non-empty address that differs from the current one.
    void setUrl(const QString& url);
    // The picture's own name (a message's file name) as the title, in place
    // of the address's last part, which for a server's file is its stored key.
    void setFileName(const QString& name);
    // Shown until the picture is there, and instead of it when none comes.
    void setPlaceholder(const QPixmap& picture);
    bool isNeedCountdown = false;

    FMSubject& loadImageSuccessSubject() { return m_loadSuccess; }
    FMSubject& closeEndSubject() { return m_closeEnd; }

    FMImageView* imgView() const { return m_imgView; }
    FMView* countdownView() const { return m_countdown; }
    FMProgressView* progressView() const { return m_progress; }
    FMLabel* timeLabel() const { return m_timeLabel; }
    qint64 timeCount() const { return m_timeCount; }
    bool isCountingDown() const { return m_timer != nullptr; }
    bool animatesImage() const { return m_animates; }
    QMovie* movie() const { return m_movie; }

    void startCountdown();
    void closeWindow() override;

    // A local path the preview may open: an existing file whose canonical
    // path lies inside the application's cache or data folder.
    static bool isAllowedLocalPath(const QString& path);

protected:
    void initSubViews() override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void showData(const QByteArray& data);
    void layoutCountdown();

    QString m_url;
    QString m_fileName;
    bool m_animates = false;
    FMSubject m_loadSuccess;
    FMSubject m_closeEnd;
    FMImageView* m_imgView = nullptr;
    FMView* m_countdown = nullptr;
    FMProgressView* m_progress = nullptr;
    FMLabel* m_timeLabel = nullptr;
    std::shared_ptr<JXTimerSource::Timer> m_timer;
    qint64 m_timeCount = 0;
    quint64 m_ticket = 0;
    QMovie* m_movie = nullptr;
    QBuffer* m_movieData = nullptr;
    QPixmap m_placeholder;
};
