#pragma once

// The signed-in application against the test servers, with the creator
// accounts' article pages and the favourites endpoint, for the article
// browser, the profile, the history and the conversation's parts.
#include "mainwindow/MainWindowFixture.h"

#include "api/TestArticlePages.h"
#include "api/TestMessageActionService.h"
#include "foundation/versionManage.h"
#include "storage/FMUserModel.h"
#include "ui/kit/FMHUD.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>

namespace officialuitest {

using namespace mainwindowtest;

// The texts of the overlays shown now.
inline QStringList shownNotices() {
    QStringList out;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* hud = qobject_cast<FMHUD*>(w); hud && hud->isVisible() && !hud->text().isEmpty()) out << hud->text();
    return out;
}

inline void hideNotices() {
    for (QWidget* w : QApplication::allWidgets())
        if (auto* hud = qobject_cast<FMHUD*>(w); hud && hud->isVisible()) hud->hideHUD();
}

inline void savePicture(const QImage& picture, const QString& name) {
    const QString dir = qEnvironmentVariable("QUIB_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    picture.save(dir + "/" + name + ".png");
}

class OfficialUiTest : public MainWindowTest {
protected:
    std::unique_ptr<quibtest::TestMessageActionService> actions;

    void SetUp() override {
        // The engine's sandbox needs a user namespace the test machines may
        // not give; the pages here are the test server's own.
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");
        MainWindowTest::SetUp();
        actions = std::make_unique<quibtest::TestMessageActionService>(api, im);
        quibtest::TestArticlePages::installPlain(api);
    }

    void TearDown() override {
        hideNotices();
        MainWindowTest::TearDown();
        actions.reset();
    }

    // Signed in and online with the article base set to the test pages.
    bool signInWithArticles(const quibtest::TestLoginService::Account& a) {
        if (!signInOnline(a)) return false;
        versionManage::sharedInstance()->setMpArticleUrl(quibtest::TestArticlePages::base(api));
        return true;
    }

    static QJsonObject article(const QString& id, const QString& title, const QStringList& covers,
                               const QString& serviceUserId = "10500001") {
        return QJsonObject{{"id", id},
                           {"mpId", 7001},
                           {"mpName", "Daily Notes"},
                           {"serviceUserId", serviceUserId},
                           {"title", title},
                           {"summary", "A short summary."},
                           {"coverUrlList", QJsonArray::fromStringList(covers)},
                           {"articleType", 0},
                           {"readTimes", 12}};
    }
};

} // namespace officialuitest
