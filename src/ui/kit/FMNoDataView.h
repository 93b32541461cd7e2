#pragma once

#include "ui/kit/FMView.h"

#include <QPixmap>

class FMImageView;
class QLabel;

// The empty-state view: an icon and a short grey text, centred horizontally
// with their middle at 40 % of the height. Hidden until its screen shows it.
class FMNoDataView : public FMView {
    Q_OBJECT
public:
    enum Style : quint64 { Default = 0, NoSearch, NoFriend, NoMessage, NoCollect, NoArticle, NoLive, StyleCount };

    explicit FMNoDataView(QWidget* parent = nullptr);

    quint64 style() const { return m_style; }
    void setStyle(quint64 style);
    // A custom icon (null: the style's) and text (empty: the style's, else
    // shown as given, without localisation).
    void setImage(const QPixmap& image);
    void setText(const QString& text);
    QPixmap image() const;
    QString text() const;

    FMImageView* iconImgView() const { return m_icon; }
    QLabel* textLabel() const { return m_label; }
    QWidget* contentView() const { return m_content; }

protected:
    void initSubViews() override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void updateNoDataView();
    void layoutContent();

    quint64 m_style = Default;
    QPixmap m_image;
    QString m_text;
    QWidget* m_content = nullptr;
    FMImageView* m_icon = nullptr;
    QLabel* m_label = nullptr;
};
