#pragma once

#include "ui/kit/FMView.h"

#include <functional>
#include <memory>

class FMNoticeModel;
class FMNoticeScroll;

// The 30-point strip under a group chat's header with the group's unread
// notice: icon, the text on one line (scrolling slowly when it is wider
// than its area) and a close mark. A click on the text marks the group's
// notices read on the server, hides the strip and, once the server has
// answered yes, runs didClickContentAction; the close mark marks them read
// and hides the strip whatever the answer. Hidden, nothing scrolls.
class FMGroupNoticeScrollLabel : public FMView {
    Q_OBJECT
public:
    static constexpr int kHeight = 30;

    explicit FMGroupNoticeScrollLabel(QWidget* parent = nullptr);
    ~FMGroupNoticeScrollLabel() override;

    // The notice to show (null or without text: hidden). The same notice
    // again while shown changes nothing; another starts the scroll over.
    // `roomId`: the group's server id when the notice does not carry it.
    void setNotice(const std::shared_ptr<FMNoticeModel>& notice, const QString& roomId = {});
    std::shared_ptr<FMNoticeModel> notice() const { return m_notice; }
    // Hidden, height 0.
    void hideLabel();

    std::function<void()> didClickContentAction;

    // The clickable parts, in the strip's coordinates.
    QRect contentRect() const;
    QRect closeRect() const;
    void clickContent();
    void clickClose();

    FMNoticeScroll* scroll() const { return m_scroll.get(); }
    // The text's left edge in its area (minus the distance scrolled).
    double textOffset() const;
    QString text() const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void markRead(bool openAfter);
    QFont textFont() const;

    std::shared_ptr<FMNoticeModel> m_notice;
    QString m_roomId;
    std::unique_ptr<FMNoticeScroll> m_scroll;
};
