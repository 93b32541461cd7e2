#pragma once

#include "ui/kit/FMView.h"

#include <QPixmap>

#include <functional>

class FMButton;

// The row of tool buttons on top of the chat's input area. The style mask
// says which are placed: 1 every button, 2 emoji, 4 file, 8 voice message,
// 16 card, 32 audio call, 64 video call. Placed buttons are 30 x 30, vertically centred, left
// to right in that order, the first 15 from the left edge and each further
// one 10 after the previous one. Buttons not placed still exist, so their
// commands can be bound.
class FMChatButtonView : public FMView {
    Q_OBJECT
public:
    enum Style : unsigned { All = 1, Emoji = 2, File = 4, Voice = 8, Card = 16, Audio = 32, Video = 64 };
    // What the chat window uses: emoji, file, voice message and card (the
    // calls are in its title bar).
    static constexpr unsigned kChatStyle = Emoji | File | Voice | Card;
    static constexpr int kButtonSize = 30;
    static constexpr int kFirstLeft = 15;
    static constexpr int kGap = 10;
    static constexpr int kHeight = 36;

    explicit FMChatButtonView(unsigned styleMask, QWidget* parent = nullptr);
    static FMChatButtonView* initWithStyle(unsigned styleMask) { return FMView::make<FMChatButtonView>(styleMask); }

    unsigned styleMask() const { return m_styleMask; }
    FMButton* faceButton() const { return m_face; }
    FMButton* fileButton() const { return m_file; }
    FMButton* voiceButton() const { return m_voice; }
    FMButton* cardButton() const { return m_card; }
    FMButton* audioButton() const { return m_audio; }
    FMButton* videoButton() const { return m_video; }
    // The buttons the style places, in order.
    QList<FMButton*> placedButtons() const { return m_placed; }

    // A tool button showing `image` at 20 x 20, without border.
    static FMButton* buttonFactory(const QPixmap& image, const QString& name);
    // The tools' pictures, drawn here ("face", "file", "voice", "card", "audio", "video", "close").
    static QPixmap toolImage(const QString& name);

protected:
    void initSubViews() override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void initButtons();
    void layoutButtons();

    unsigned m_styleMask;
    FMButton* m_face = nullptr;
    FMButton* m_file = nullptr;
    FMButton* m_voice = nullptr;
    FMButton* m_card = nullptr;
    FMButton* m_audio = nullptr;
    FMButton* m_video = nullptr;
    QList<FMButton*> m_placed;
};
