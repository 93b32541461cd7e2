#pragma once

#include "ui/settings/FMOverlay.h"

#include <QPointer>
#include <QVariantMap>

#include <functional>

class FMImageView;
class QLabel;
class QTextEdit;

// The version offer: a 350 x 400 panel over the dimmed window with the new
// version, its release notes, "立即更新" and, unless the update is forced,
// "此次忽略". A forced offer stays for as long as its window exists.
class FMVersionAlertView : public FMOverlay {
    Q_OBJECT
public:
    explicit FMVersionAlertView(QWidget* parent = nullptr);

    // The optional or the forced look.
    void setupIsForceUpdate(bool forced);

    FMView* contentView = nullptr;
    FMImageView* iconImgView = nullptr;
    QLabel* tipsLabel = nullptr;
    QLabel* versionLabel = nullptr;
    QLabel* updateTipsLabel = nullptr;
    QTextEdit* introTextView = nullptr;
    QAbstractButton* cancelButton = nullptr;
    QAbstractButton* updateButton = nullptr;

    static constexpr int kPanelWidth = 350;
    static constexpr int kPanelHeight = 400;

protected:
    void initSubViews() override;
    void paintEvent(QPaintEvent* e) override;
};

// Holds one offer and shows it over a window; each showing refills the
// panel from the offer it holds.
class FMVersionAlertViewController : public QObject {
    Q_OBJECT
public:
    explicit FMVersionAlertViewController(QObject* parent = nullptr);
    ~FMVersionAlertViewController() override;

    // The offer as the server sent it ("versionNo", "zhContent",
    // "enContent", "address", "isForceUpdate").
    void setVersionModel(const QVariantMap& model) { m_model = model; }
    QVariantMap versionModel() const { return m_model; }
    bool isForced() const;

    FMVersionAlertView* mainView();
    // Shows the offer over the host (moved to the front when already shown).
    void showOver(QWidget* host);
    // Removes the overlay, unless the offer is forced.
    void dismissVC();
    bool isShown() const { return m_view && m_view->isShown(); }

    // Opens the download address with the desktop's browser (the person is
    // told when nothing opened it); an address that is not http or https is
    // not opened, and the person is told so. Replaceable by tests.
    std::function<bool(const QUrl&)> openAddress;

    // Fills the panel from the offer (on every showing).
    void requestDataSource();

    // The system's preferred languages, which choose the notes.
    static QStringList preferredLanguages();

private:
    void update();

    QVariantMap m_model;
    // The view lives in its host window while shown: it may go with it.
    QPointer<FMVersionAlertView> m_view;
};
