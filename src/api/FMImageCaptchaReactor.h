#pragma once

#include "foundation/FMModel.h"

#include <QByteArray>
#include <QJsonArray>
#include <QString>

#include <functional>
#include <memory>

class QNetworkAccessManager;

// One reply's "repData" of the slider captcha service.
class FMCaptchaModel : public FMModel {
    Q_GADGET
    FM_MODEL(FMCaptchaModel)
    Q_PROPERTY(QString originalImageBase64 MEMBER originalImageBase64)
    Q_PROPERTY(QString jigsawImageBase64 MEMBER jigsawImageBase64)
    Q_PROPERTY(QString token MEMBER token)
    Q_PROPERTY(QString secretKey MEMBER secretKey)
    Q_PROPERTY(QString result MEMBER result)
    Q_PROPERTY(QJsonArray wordList MEMBER wordList)
public:
    QString originalImageBase64; // the picture with the hole
    QString jigsawImageBase64;   // the piece
    QString token;               // names the puzzle in the check
    QString secretKey;           // when set, answers travel enciphered under it
    QString result;
    QJsonArray wordList;
};

// The conversation with the captcha service: fetch a puzzle, submit where the
// piece was dropped. It uses an HTTP session of its own (JSON bodies, no
// signing, 15 s time-out) and the service's own envelope ("repCode" "0000" =
// success, "repData"). Main thread. Make it with std::make_shared: a request
// keeps the reactor alive until its reply has been handled.
class FMImageCaptchaReactor : public std::enable_shared_from_this<FMImageCaptchaReactor> {
public:
    using FinishedBlock = std::function<void(bool success, std::shared_ptr<FMCaptchaModel> model)>;

    static constexpr int kTimeoutMs = 15000;
    // The time-out of later requests (tests use short ones); 0 restores 15 s.
    static void setTimeoutMs(int ms);
    static int timeoutMs();
    static constexpr char kSuccessCode[] = "0000";

    FMImageCaptchaReactor();
    ~FMImageCaptchaReactor();

    // Type 1 asks for a word-click puzzle, any other value for a block puzzle.
    void requestCaptcha(quint64 type, FinishedBlock finished);
    // `pointJson` as it is sent (already enciphered when the puzzle has a key).
    void checkCaptcha(quint64 type, const QString& pointJson, const QString& token, FinishedBlock finished);

    // The model of the latest successful reply (null until one came).
    std::shared_ptr<FMCaptchaModel> captchaModel() const { return m_model; }
    void setCaptchaModel(std::shared_ptr<FMCaptchaModel> model) { m_model = std::move(model); }

    QNetworkAccessManager* httpManager();

    // The picture bytes of a Base64 text (characters outside the alphabet
    // skipped); empty for an empty text.
    static QByteArray base64ImageData(const QString& base64);
    // {"x": x, "y": 5}, compact.
    static QString pointJson(double x);
    // The text under the key when the key is non-empty, else unchanged.
    static QString encipher(const QString& text, const QString& secretKey);
    // What a solved puzzle hands on: token "---" point text, enciphered under
    // the check reply's key when that has one.
    static QString verificationText(const QString& token, const QString& pointJson, const QString& checkKey);
    // The captcha type's wire name.
    static QString typeName(quint64 type);

private:
    void post(const QString& action, const QJsonObject& body, FinishedBlock finished);

    std::unique_ptr<QNetworkAccessManager> m_manager;
    std::shared_ptr<FMCaptchaModel> m_model;
};
