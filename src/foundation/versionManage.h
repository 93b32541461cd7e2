#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>

// A field with a getter and a setter of the same name (`apiUrl()`, `setApiUrl`).
#define VM_FIELD(Type, name, Setter)                          \
public:                                                       \
    const Type& name() const { return m_##name; }             \
    void Setter(const Type& value) { m_##name = value; }      \
                                                              \
private:                                                      \
    Type m_##name{};

// The client configuration the API server delivers ("config"). Until the first
// answer it holds the application version and the API base (the first entry
// of "serverList.plist" in the documents folder, else the built-in default).
// Nothing of it is stored: every launch starts from the start values.
class versionManage : public std::enable_shared_from_this<versionManage> {
public:
    static std::shared_ptr<versionManage> sharedInstance();
    // Drops the shared instance; the next sharedInstance() starts over.
    static void destroyInstance();

    // The folder holding "serverList.plist" and "messages.txt"; tests point it
    // elsewhere, an empty path restores the user's documents folder.
    static void setDocumentsDirectory(const QString& path);
    static QString documentsDirectory();
    // The API base used when "serverList.plist" gives none.
    static QString defaultApiUrl();
    // The version this build carries (the application's short version).
    static QString builtVersion();

    void getDefaultValue();
    // Maps the "data" object of a "config" answer (an empty map for none).
    void didReceive(const QVariantMap& data);
    // Records the current `message` once in "messages.txt".
    void showServerMsg();
    void showNewVersion() {}
    void showDisableUse() {}
    // "1.2.3" -> "123": the parts joined, cut to three characters.
    static QString getVersion(const QString& version);

    // The object-storage base when uploads go there ("oss"), else the stored one.
    QString downloadAvatarUrl() const;
    void setDownloadAvatarUrl(const QString& value) { m_downloadAvatarUrl = value; }
    // Integer values of the two fields kept as received: a number's, or the
    // integer a text starts with ("5222x" is 5222); 0 for anything else.
    int XMPPPortValue() const;
    int isOpenClusterValue() const;

    // "displayRedPacket" as received; the application shell mirrors it.
    VM_FIELD(QVariant, isShowRedPacket, setIsShowRedPacket)
    VM_FIELD(QVariantMap, msg, setMsg)
    VM_FIELD(bool, isCanChange, setIsCanChange)
    VM_FIELD(bool, isOpenSecureChat, setIsOpenSecureChat)
    VM_FIELD(int, money_login, setMoney_login)
    VM_FIELD(int, money_share, setMoney_share)
    VM_FIELD(int, money_intro, setMoney_intro)
    VM_FIELD(int, money_videoMeeting, setMoney_videoMeeting)
    VM_FIELD(int, money_audioMeeting, setMoney_audioMeeting)
    VM_FIELD(int, videoMaxLen, setVideoMaxLen)
    VM_FIELD(int, audioMaxLen, setAudioMaxLen)
    VM_FIELD(int, XMPPPingTime, setXMPPPingTime)
    VM_FIELD(QString, ftpHost, setFtpHost)
    VM_FIELD(QString, ftpUsername, setFtpUsername)
    VM_FIELD(QString, ftpPassword, setFtpPassword)
    VM_FIELD(QString, buyUrl, setBuyUrl)
    VM_FIELD(QString, helpUrl, setHelpUrl)
    VM_FIELD(QString, softUrl, setSoftUrl)
    VM_FIELD(QString, shareUrl, setShareUrl)
    VM_FIELD(QString, aboutUrl, setAboutUrl)
    VM_FIELD(QString, version, setVersion)
    VM_FIELD(QString, theNewVersion, setTheNewVersion)
    VM_FIELD(QString, versionRemark, setVersionRemark)
    VM_FIELD(QString, disableVersion, setDisableVersion)
    VM_FIELD(QString, message, setMessage)
    VM_FIELD(QString, website, setWebsite)
    VM_FIELD(QString, backUrl, setBackUrl)
    VM_FIELD(QString, apiUrl, setApiUrl)
    VM_FIELD(QString, uploadUrl, setUploadUrl)
    VM_FIELD(QString, downloadUrl, setDownloadUrl)
    VM_FIELD(QString, XMPPDomain, setXMPPDomain)
    VM_FIELD(QString, meetingHost, setMeetingHost)
    VM_FIELD(QString, h5Url, setH5Url)
    VM_FIELD(QString, uploadType, setUploadType)
    VM_FIELD(QString, ossDownloadUrl, setOssDownloadUrl)
    VM_FIELD(QString, ossUploadUrl, setOssUploadUrl)
    VM_FIELD(QString, XMPPHost, setXMPPHost)
    VM_FIELD(QVariant, XMPPPort, setXMPPPort)
    VM_FIELD(QString, jitsiServer, setJitsiServer)
    VM_FIELD(QString, address, setAddress)
    VM_FIELD(QString, mpArticleUrl, setMpArticleUrl)
    VM_FIELD(QString, appUrlNew, setAppUrlNew)
    VM_FIELD(std::function<void()>, block, setBlock)
    VM_FIELD(QVariant, isOpenCluster, setIsOpenCluster)

public:
    versionManage(const versionManage&) = delete;
    versionManage& operator=(const versionManage&) = delete;

private:
    versionManage();
    QString m_downloadAvatarUrl;
};

#undef VM_FIELD
