#pragma once

#include "foundation/FMSubject.h"
#include "ui/kit/FMWindow.h"

#include <QString>

struct FMVideoDeviceCalls;
struct FMVideoPlayer;

// The window that plays a video (or a local audio file): a local file or a
// remote address, started as soon as it is ready, 500 × 500 at first.
// Setting the address it already plays only shows it again; setting nothing
// stops and unloads. When an item has played to its end the address goes
// out on playEndSubject. The player lives in the video module, loaded on the
// first window; without it (or a device) the window stays empty. Closing
// stops and unloads it.
class FMPlayerWindow : public FMWindow {
    Q_OBJECT
public:
    explicit FMPlayerWindow(QWidget* parent = nullptr);
    ~FMPlayerWindow() override;

    // The one window local files play in, kept for the process.
    static FMPlayerWindow* shared();

    QString url() const { return m_url; }
    void setUrl(const QString& url);
    void play();
    void pause();
    void stop();
    void closeWindow() override;
    bool hasPlayer() const { return m_player != nullptr; }

    FMSubject& playEndSubject() { return m_playEnd; }

protected:
    void initSubViews() override;

private:
    static void ended(void* context);

    const FMVideoDeviceCalls* m_calls = nullptr;
    FMVideoPlayer* m_player = nullptr;
    QString m_url;
    FMSubject m_playEnd;
};
