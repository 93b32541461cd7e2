#pragma once

#include "ui/kit/FMView.h"

#include <memory>

class FMButton;
class JXMessageObject;
class QLabel;

// The quote bar over the input box: "reply name:preview" and a close
// button. Open while its height is above 0 (isQuote); it keeps its message
// when closed.
class FMChatQuoteView : public FMView {
    Q_OBJECT
public:
    static constexpr int kOpenHeight = 30;
    static constexpr int kTitleWidth = 550;

    explicit FMChatQuoteView(QWidget* parent = nullptr);

    std::shared_ptr<JXMessageObject> msg() const { return m_msg; }
    // Stores the message and rebuilds the title.
    void setMsg(std::shared_ptr<JXMessageObject> msg);
    bool isQuote() const { return m_isQuote; }
    QLabel* titleLabel() const { return m_title; }
    FMButton* cancelButton() const { return m_cancel; }

    // Opens (height 30) or closes (height 0) the bar.
    void setOpen(bool open);

protected:
    void initSubViews() override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void layoutParts();

    std::shared_ptr<JXMessageObject> m_msg;
    bool m_isQuote = false;
    QLabel* m_title = nullptr;
    FMButton* m_cancel = nullptr;
};

// The multi-select bar shown instead of the input while rows are chosen:
// a collect button in the middle and a close button at the right.
class FMMutableSelectConfirmView : public FMView {
    Q_OBJECT
public:
    explicit FMMutableSelectConfirmView(QWidget* parent = nullptr);

    FMButton* collectButton() const { return m_collect; }
    FMButton* cancelButton() const { return m_cancel; }

protected:
    void initSubViews() override;
    void resizeEvent(QResizeEvent* e) override;

private:
    FMButton* m_collect = nullptr;
    FMButton* m_cancel = nullptr;
};
