// Meeting rooms: the address by call type, the cluster's "user/openMeet"
// answer, and the opened address captured through the desktop.
#include "http/HttpFixture.h"
#include "media/RecordingDesktop.h"

#include "api/TestMeetingService.h"
#include "presentation/FMAudioVideoManager.h"

#include <QJsonObject>

using namespace httptest;

namespace {

class MeetingRoom : public HttpTest {
protected:
    void SetUp() override {
        HttpTest::SetUp();
        signIn();
        config()->setJitsiServer("https://meet.test/");
        config()->setIsOpenCluster(QVariant());
        config()->setAddress(QString());
    }
    void TearDown() override {
        config()->setJitsiServer(QString());
        config()->setIsOpenCluster(QVariant());
        config()->setAddress(QString());
        HttpTest::TearDown();
    }
    static std::shared_ptr<versionManage> config() { return versionManage::sharedInstance(); }

    // Opens and waits for the desktop to be handed an address (or for quiet).
    QStringList open(qint64 type, const QString& room, bool expectOpened = true) {
        desktop.opened.clear();
        FMAudioVideoManager::openAudioVideoRoom(type, room);
        if (expectOpened)
            EXPECT_TRUE(waitUntil([&] { return !desktop.opened.isEmpty(); })) << type;
        else
            EXPECT_TRUE(quibtest::waitSettled());
        return desktop.opened;
    }

    media_test::RecordingDesktop desktop;
    FMScopedWiring<FMDesktop> desktopWired{&desktop};
};

} // namespace

TEST_F(MeetingRoom, AddressByCallType) {
    const struct {
        qint64 type;
        const char* room;
        const char* opened; // null: nothing
    } cases[] = {
        {120, "12345", "https://meet.test/audio12345#config.startAudioOnly=false"},
        {110, "12345", "https://meet.test/12345#config.startAudioOnly=true"},
        {100, "12345", "https://meet.test/12345#config.startAudioOnly=true"},
        {102, "12345", "https://meet.test/12345#config.startAudioOnly=true"},
        {112, "12345", "https://meet.test/12345#config.startAudioOnly=true"},
        {115, "12345", "https://meet.test/12345#config.startAudioOnly=false"},
        // The room is one path segment: separators and fragments are escaped.
        {115, "../a b#x?y", "https://meet.test/..%2Fa%20b%23x%3Fy#config.startAudioOnly=false"},
        {140, "12345", nullptr},
        {142, "12345", nullptr},
        {145, "12345", nullptr},
        {101, "12345", nullptr},
    };
    for (const auto& c : cases) {
        const QStringList opened = open(c.type, c.room, c.opened != nullptr);
        EXPECT_EQ(opened, c.opened ? QStringList{QString("url:") + c.opened} : QStringList{}) << c.type;
    }
    // A base without its final "/" gets one.
    config()->setJitsiServer("https://meet.test/rooms");
    EXPECT_EQ(open(110, "7"), QStringList{"url:https://meet.test/rooms/7#config.startAudioOnly=true"});
    // Only https meeting servers are opened.
    for (const char* base : {"http://meet.test/", "javascript:alert(1)//", "file:///tmp/", "", "https://"}) {
        config()->setJitsiServer(base);
        EXPECT_TRUE(open(110, "7", false).isEmpty()) << base;
    }
    EXPECT_TRUE(server.requestsFor("user/openMeet").isEmpty()) << "no cluster, no request";
}

TEST_F(MeetingRoom, ClusterModeAsksTheServerForTheBase) {
    quibtest::TestMeetingService meetings(server);
    config()->setIsOpenCluster(0); // any stored value counts
    config()->setAddress("cn");

    meetings.setMeetUrl("https://cluster.test/m/");
    EXPECT_EQ(open(120, "12345"), QStringList{"url:https://cluster.test/m/audio12345#config.startAudioOnly=false"});
    auto r = server.lastRequest("user/openMeet");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->param("toUserId"), "12345") << "the id, not the room";
    EXPECT_EQ(r->param("area"), "cn");

    // A reply without "meetUrl" keeps the configured base; no area when none.
    meetings.clearMeetUrl();
    config()->setAddress(QString());
    EXPECT_EQ(open(110, "9"), QStringList{"url:https://meet.test/9#config.startAudioOnly=true"});
    EXPECT_FALSE(server.lastRequest("user/openMeet")->hasParam("area"));

    // A server-named base that is not https opens nothing.
    meetings.setMeetUrl("http://evil.test/");
    const auto asked = server.requestsFor("user/openMeet").size();
    EXPECT_TRUE(open(110, "9", false).isEmpty());
    // Its request must have had its answer before the refusal below is queued.
    ASSERT_TRUE(waitUntil([&] { return server.requestsFor("user/openMeet").size() == asked + 1; }));

    // A refusal falls back to the configured base, without an alert.
    server.queueReply("user/openMeet", quibtest::CannedReply::error(1030101, "no"));
    ui.events.clear();
    EXPECT_EQ(open(115, "9"), QStringList{"url:https://meet.test/9#config.startAudioOnly=false"});
    EXPECT_TRUE(ui.shown().isEmpty()) << ui.shown().join("|").toStdString();

    // Types that open nothing send nothing, in cluster mode too.
    const int before = server.requestsFor("user/openMeet").size();
    open(145, "9", false);
    open(140, "9", false);
    EXPECT_EQ(server.requestsFor("user/openMeet").size(), before);
}
