#pragma once

#include "storage/FMUserModel.h"
#include "ui/kit/FMWindow.h"

class FMButton;
class FMImageView;
class QLabel;

// The QR code of a user or a group (400 x 380): the web site's address
// naming the account number or the group's server id, with the avatar in
// the centre when it is already cached. It closes when another window
// becomes active.
class FMUserQRCodeWindow : public FMWindow {
    Q_OBJECT
public:
    enum Kind : quint64 { UserCode = 0, GroupCode = 1 };

    explicit FMUserQRCodeWindow(QWidget* parent = nullptr);

    // Sets the kind, the title, the text and the picture.
    void setUser(const FMUserModel& user);
    const FMUserModel& user() const { return m_user; }
    quint64 qrCodeType() const { return m_type; }
    QString qrCodeURL() const { return m_url; }
    // The picture shown (null before the first code).
    QImage qrCodeImage() const { return m_image; }
    bool hasLogo() const { return m_hasLogo; }

    // The text a user or group's code holds.
    static QString codeText(const QString& website, const FMUserModel& user);
    static bool isGroup(const FMUserModel& user) { return !user.roomId.isEmpty(); }

    QLabel* nickLabel = nullptr;
    FMButton* closeButton = nullptr;
    FMImageView* qrCodeImgView = nullptr;

    static constexpr int kWidth = 400;
    static constexpr int kHeight = 380;
    // The code's distance from the title line and the other edges.
    static constexpr int kCodeInset = 40;
    static constexpr double kCodeSize = 500;
    static constexpr double kLogoSize = 80;

protected:
    void initSubViews() override;
    void bindActions() override;

private:
    void setQrCodeURL(const QString& url);

    FMUserModel m_user;
    quint64 m_type = UserCode;
    QString m_url;
    QImage m_image;
    bool m_hasLogo = false;
};
