#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;

// A session of the HTTP client: one network manager, how request parameters
// are written and replies read (serializer style), which reply content types
// are accepted and the time-out.
class FMSessionManager {
public:
    virtual ~FMSessionManager();

    // 0: form fields and raw reply bytes; 1: a JSON body and JSON-decoded
    // replies; other values leave the style unchanged. Then defaultConfig().
    virtual void setSerializerStyle(quint64 style);
    quint64 serializerStyle() const { return m_style; }
    virtual void defaultConfig() = 0;

    QNetworkAccessManager* manager() const;
    QUrl baseURL() const { return m_baseURL; }
    const QStringList& acceptableContentTypes() const { return m_acceptable; }
    double timeoutInterval() const { return m_timeout; }
    void setTimeoutInterval(double seconds) { m_timeout = seconds; }
    int maxConcurrentOperations() const { return m_maxConcurrent; }

protected:
    FMSessionManager();
    quint64 m_style = 0;
    QUrl m_baseURL;
    QStringList m_acceptable;
    double m_timeout = 30;
    int m_maxConcurrent = 1;

private:
    // Owned by the application object, so it goes before the event loop does.
    mutable QPointer<QNetworkAccessManager> m_manager;
};

// The session of the request builder's GET and POST requests.
class FMHTTPSessionManager : public FMSessionManager {
public:
    // The one instance; every call sets the serializer style back to 0.
    static std::shared_ptr<FMHTTPSessionManager> sharedInstance();
    // A session for the base URL (none when empty), style 0.
    explicit FMHTTPSessionManager(const QString& baseURL);

    // Up to 5 callbacks at once, no local cache, 30 s time-out (see
    // setDefaultTimeout), and the 13 accepted reply content types.
    void defaultConfig() override;

    // The builder's time-out, a setting (tests use short ones); 0 restores 30 s.
    static void setDefaultTimeout(double seconds);
    static double defaultTimeout();
};
