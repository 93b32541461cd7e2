#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QPushButton;

// The voice recording overlay: a shade over the main window with a white
// box holding one round record button, which toggles between "开始录制"
// (idle: a press starts) and "停止录制" (recording: a press stops), and a
// close button. It records nothing itself: each press tells the delegate
// (true to start, false to stop). Closing while recording tells the delegate
// `closedWhileRecording`, which stops the microphone and throws the
// recording away.
class JXVoiceRecordViewController : public QWidget {
    Q_OBJECT
public:
    // Colour of the idle button; red while recording.
    static QColor idleColor() { return QColor(72, 84, 223); }

    explicit JXVoiceRecordViewController(QWidget* parent = nullptr);

    std::function<void(JXVoiceRecordViewController*, bool start)> recordBtnAction;
    std::function<void(JXVoiceRecordViewController*)> closedWhileRecording;

    QPushButton* recordBtn() const { return m_record; }
    QPushButton* closeBtn() const { return m_close; }
    QWidget* contentView() const { return m_content; }
    bool isRecording() const;

    // Covers `parent` (the main window) and follows its size.
    void showOver(QWidget* parent);
    void pressRecord();
    void close();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void styleButton(bool recording);

    QWidget* m_content = nullptr;
    QPushButton* m_record = nullptr;
    QPushButton* m_close = nullptr;
};
