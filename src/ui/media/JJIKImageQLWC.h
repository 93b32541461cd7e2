#pragma once

#include <QImage>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

class QPushButton;

// The image viewer: one window for the process showing one image of a list
// at a time, with previous and next, zoom in and out about the centre,
// rotation, copying the address and saving the image. Its size follows the
// image (FMMediaRows::imageViewerSize: the longer side at most 800, never
// enlarged, 70 points for the tool strip, at least 460 × 460), its top at
// the top of the screen; keys as in the quick look. Closing gives the focus
// back to the owner window; the viewer itself stays for the next showing.
class JJIKImageQLWC : public QWidget {
    Q_OBJECT
public:
    static JJIKImageQLWC* shareInstance();

    void setItems(const QStringList& urls) { m_items = urls; }
    void setOwnerWindow(QWidget* owner) { m_owner = owner; }
    void selectItemAtIndex(int index) { m_index = index; }
    // Shows the current item; nothing (not even the window) without one.
    void showWindow();

    QStringList items() const { return m_items; }
    int currentIndex() const { return m_index; }
    QString currentUrl() const { return m_index >= 0 && m_index < m_items.size() ? m_items[m_index] : QString(); }
    QImage currentImage() const { return m_image; }
    QImage shownImage() const { return m_shown; }
    double magnification() const { return m_magnification; }
    QPushButton* backButton() const { return m_back; }
    QPushButton* nextButton() const { return m_next; }

    void previous();
    void next();
    void zoomIn();
    void zoomOut();
    void rotate();
    void copyAddress();
    // Saves the shown image's downloaded bytes at the path asked for
    // (JJQuickLookWC::askSavePath); answers the error shown, empty otherwise.
    QString saveAs();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    JJIKImageQLWC();
    void loaded(const QString& url, const QByteArray& bytes, const QImage& image);
    void updateButtons();

    QStringList m_items;
    int m_index = 0;
    QPointer<QWidget> m_owner;
    QByteArray m_bytes;
    QImage m_image;
    QImage m_shown;
    double m_magnification = 1.0;
    quint64 m_ticket = 0;
    QPushButton* m_back = nullptr;
    QPushButton* m_next = nullptr;
};
