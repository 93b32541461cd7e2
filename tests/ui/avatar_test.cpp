// Avatar views over the image loader and the test file server, and the
// image preview window.
#include "UiTestSupport.h"
#include "foundation/FMChanges.h"

#include "files/FMImageLoader.h"
#include "files/TestDemoAvatars.h"
#include "files/TestFileServer.h"
#include "foundation/FMFileManager.h"
#include "foundation/FMNotification.h"
#include "foundation/versionManage.h"
#include "storage/JXUserObject.h"
#include "presentation/FMRowModel.h"
#include "ui/kit/FMAvatarProvider.h"
#include "ui/kit/FMImagePreview.h"
#include "ui/kit/FMItemDelegate.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMListView.h"
#include "ui/kit/FMProgressView.h"
#include "ui/kit/FMTextField.h"
#include "ui/kit/ProfilePhotoView.h"
#include "support/Wait.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QMovie>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using ui_test::KitFixture;
using quibtest::TestFileServer;

namespace {

// Encodes a square of one colour. PNG is lossless, so a test can recognise a picture by comparing
// a single pixel exactly.
QByteArray png(const QColor& colour, int side = 8) {
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A one-pixel GIF.
const QByteArray kGif = QByteArray::fromHex(
    "47494638396101000100800000000000ffffff21f90401000000002c00000000010001000002024401003b");

using quibtest::waitUntil;

// A null pixmap gives an invalid colour, which equals no real one, so waits can poll this before
// anything has loaded. For the default 8 x 8 picture it reads pixel (4, 4).
QColor centre(const QPixmap& p) { return p.isNull() ? QColor() : QColor(p.toImage().pixel(p.width() / 2, p.height() / 2)); }

// The file server as the avatar base, an empty image cache in a folder of
// its own; both put back afterwards.
struct AvatarFixture : KitFixture {
    TestFileServer server;
    QTemporaryDir cacheDir;
    // Member initialisers run before the constructor body, so these two hold the settings as they
    // were before the body changes them.
    QString previousBase = versionManage::sharedInstance()->downloadAvatarUrl();
    QString previousType = versionManage::sharedInstance()->uploadType();
    // The server must be started before its base address is read. Both memory caches are emptied
    // as well as the folder changed, or a picture kept from an earlier test could answer in place
    // of the server.
    AvatarFixture() {
        EXPECT_TRUE(server.start());
        versionManage::sharedInstance()->setUploadType("local");
        versionManage::sharedInstance()->setDownloadAvatarUrl(server.baseUrl());
        FMImageLoader::shared()->setDiskFolder(cacheDir.path());
        FMImageLoader::shared()->clearMemory();
        FMAvatarProvider::shared().clear();
    }
    // This body runs before the members are destroyed, so the loader has left the temporary folder
    // by the time the folder is removed. The base fixture's last turn of the loop comes after
    // that.
    ~AvatarFixture() {
        versionManage::sharedInstance()->setUploadType(previousType);
        versionManage::sharedInstance()->setDownloadAvatarUrl(previousBase);
        FMImageLoader::shared()->setDiskFolder(QString());
        FMImageLoader::shared()->clearMemory();
        FMAvatarProvider::shared().clear();
    }
};

} // namespace

TEST(Avatar, AddressesFoldersAndIdsAsPathSegments) {
    KitFixture f;
    auto config = versionManage::sharedInstance();
    // The plain fixture does not touch these settings, so the test saves them and puts them back
    // itself.
    const QString previous = config->downloadAvatarUrl(), previousType = config->uploadType();
    config->setUploadType("local");
    config->setDownloadAvatarUrl("http://dl.example/");
    // A user's folder is the leading number modulo 10000: 1234567 gives 4567, "abc" gives 0, and
    // 99999999999 is held at 2147483647, which gives 3647. A group uses a hash of its id, each
    // step multiplying by 31 and adding the character: "abc" is 97*961 + 98*31 + 99 = 96354, taken
    // modulo 10000 (6354) and modulo 20000 (16354). Fixed ids give the name of a built-in image
    // instead of an address, and empty or null ids give an empty string.
    struct Case { QVariant id; bool group; QString address; } cases[] = {
        {QString("1234567"), false, "http://dl.example/avatar/t/4567/1234567.jpg"},
        {QString("abc"), false, "http://dl.example/avatar/t/0/abc.jpg"},
        {QString("-25"), false, "http://dl.example/avatar/t/-25/-25.jpg"},
        {QString("99999999999"), false, "http://dl.example/avatar/t/3647/99999999999.jpg"},
        {123, false, "http://dl.example/avatar/t/123/123.jpg"},
        {QString("abc"), true, "http://dl.example/avatar_group/t/6354/16354/abc.jpg"},
        {QString("10000"), true, "system_user_service"},
        {QString("1300"), false, "system_user_quick_msg"},
        {QString("1100"), false, "system_user_wallet_help"},
        {QString("LOCAL_10001"), false, "system_user_new_friend"},
        {QString("LOCAL_10005"), false, "system_user_official_account"},
        {QString("LOCAL_10004"), false, "system_user_tag"},
        {QString("1400"), false, "system_user_file_help"},
        {QString("LOCAL_10003"), false, "system_user_black_list"},
        {QString(""), false, ""},
        {QVariant(), false, ""},
        // Ids stay one path segment, whatever they hold.
        {QString("12/../../x"), false, "http://dl.example/avatar/t/12/12%2F..%2F..%2Fx.jpg"},
        {QString(".."), false, "http://dl.example/avatar/t/0/%2E%2E.jpg"},
        {QString("7?a=1#f"), false, "http://dl.example/avatar/t/7/7%3Fa=1%23f.jpg"},
        {QString("50%"), false, "http://dl.example/avatar/t/50/50%25.jpg"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProfilePhotoView::getUserHeadImgUrlStringWithUserID(c.id, c.group), c.address) << c.id.toString();
    // Only the length and the difference between two addresses are pinned here, not the name
    // itself.
    EXPECT_EQ(FMImageLoader::diskFileName("http://dl.example/avatar/t/4567/1234567.jpg").size(), 64)
        << "disk files are named by a hash of the address";
    EXPECT_NE(FMImageLoader::diskFileName("a"), FMImageLoader::diskFileName("b"));
    config->setDownloadAvatarUrl(previous);
    config->setUploadType(previousType);
}

TEST(Avatar, LoadsThroughTheLoaderAndCachesUnderHashedNames) {
    AvatarFixture f;
    f.server.setAvatar("1234567", png(Qt::red));
    ProfilePhotoView fixed;
    // For a fixed id the head URL is an image name and the picture is there without turning the
    // loop.
    fixed.setUserObj(QString("10000"));
    EXPECT_EQ(fixed.headURL(), "system_user_service");
    EXPECT_FALSE(fixed.image().isNull()) << "a local image";

    ProfilePhotoView view;
    QStringList clicks;
    view.didClickAction = [&](const QString& id) { clicks << id; };
    // The id arrives as a number here and must come out as the same text, since addresses and
    // click answers use the text form.
    view.setUserObj(QVariant(1234567));
    EXPECT_EQ(view.userId(), "1234567");
    EXPECT_FALSE(view.isGroup()) << "no stored row: a user";
    EXPECT_EQ(view.headURL(), f.server.baseUrl() + "avatar/t/4567/1234567.jpg");
    ASSERT_TRUE(waitUntil([&] { return centre(view.image()) == QColor(Qt::red); }));
    // Two views have been filled by now but only one request was made, so the built-in picture
    // cannot have come from the server.
    EXPECT_EQ(f.server.requests().size(), 1) << "the fixed id asked nothing";

    const QStringList files = QDir(f.cacheDir.path()).entryList(QDir::Files);
    EXPECT_EQ(files, QStringList({FMImageLoader::diskFileName(view.headURL())}));
    // With memory emptied, the file on disk is the only place red can still come from without
    // another request.
    FMImageLoader::shared()->clearMemory();
    EXPECT_EQ(centre(ProfilePhotoView::imageCacheWithUserId(QString("1234567"), false)), QColor(Qt::red))
        << "read back from disk";
    // Fixed and empty ids have no cache entry, so the lookup returns a null pixmap and not the
    // built-in picture.
    EXPECT_TRUE(ProfilePhotoView::imageCacheWithUserId(QString("10000"), false).isNull());
    EXPECT_TRUE(ProfilePhotoView::imageCacheWithUserId(QString(""), false).isNull());

    // The view is never shown, so it needs a size for the point (5, 5) to lie inside it.
    view.resize(40, 40);
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicks, QStringList({"1234567"}));

    // A group's avatar lies in its two hash folders.
    // (A group record: its jid and its server id.)
    f.server.setGroupAvatar("abcdef0123456", png(Qt::cyan));
    // The record makes this view a group; a bare id with no stored row was taken for a user above.
    FMUserModel room;
    room.userId = "abcdef0123456";
    room.roomId = "r-abc";
    ProfilePhotoView group;
    group.setUserObj(room);
    EXPECT_TRUE(group.isGroup());
    // The hash of this id, kept to 32 bits, is 1998644432. Modulo 10000 and modulo 20000 both
    // leave 4432, so the two folders are equal here, unlike those of "abc".
    EXPECT_EQ(group.headURL(), f.server.baseUrl() + "avatar_group/t/4432/4432/abcdef0123456.jpg");
    ASSERT_TRUE(waitUntil([&] { return centre(group.image()) == QColor(Qt::cyan); }));

    // An id holding path characters is fetched as one segment.
    f.server.setAvatar("9/../1", png(Qt::green));
    ProfilePhotoView odd;
    odd.setUserObj(QString("9/../1"));
    ASSERT_TRUE(waitUntil([&] { return centre(odd.image()) == QColor(Qt::green); }));
    // The slashes must still be escaped when the request reaches the server; as plain slashes, the
    // ".." would climb out of the folder.
    EXPECT_EQ(f.server.requests().last().path, "avatar/t/9/9%2F..%2F1.jpg");
}

// Two views share one id and a third shows another. Dropping the cache entry must reload the first
// two after the delay, with a single fetch, and leave the third alone.
TEST(Avatar, RefreshReloadsOnlyViewsOfThatIdHalfASecondLater) {
    AvatarFixture f;
    f.server.setAvatar("1234567", png(Qt::red));
    f.server.setAvatar("7654321", png(Qt::blue));
    ProfilePhotoView a, b, other;
    a.setUserObj(QString("1234567"));
    b.setUserObj(QString("1234567"));
    other.setUserObj(QString("7654321"));
    ASSERT_TRUE(waitUntil([&] {
        return centre(a.image()) == QColor(Qt::red) && centre(b.image()) == QColor(Qt::red) &&
               centre(other.image()) == QColor(Qt::blue);
    }));
    EXPECT_EQ(ProfilePhotoView::viewCountForUserId("1234567"), 2);
    // Counts are compared with these baselines, so the test does not depend on how many loads the
    // first display took.
    const int loadsA = a.loadCount(), loadsB = b.loadCount(), loadsOther = other.loadCount();

    f.server.setAvatar("1234567", png(Qt::yellow));
    // The server gets the new picture and its log is emptied before the cache entry is dropped, so
    // each request counted below belongs to the refresh.
    f.server.clearRequests();
    ProfilePhotoView::removeCacheWithUserId(QString("1234567"), false);
    // The two steps bracket the delay: at 0.49 s nothing may have been asked, and at 0.51 s the
    // refresh is due. The clock moves only by hand, so a slow machine cannot blur the limit.
    f.clock->advance(0.49);
    EXPECT_TRUE(f.server.requests().isEmpty()) << "not before 0.5 s";
    f.clock->advance(0.02);
    ASSERT_TRUE(waitUntil([&] { return centre(a.image()) == QColor(Qt::yellow); }));
    // Checked without a wait of its own: once one view shows the new picture, the other must show
    // it too.
    EXPECT_EQ(centre(b.image()), QColor(Qt::yellow));
    EXPECT_EQ(a.loadCount(), loadsA + 1);
    EXPECT_EQ(b.loadCount(), loadsB + 1);
    EXPECT_EQ(other.loadCount(), loadsOther) << "another id: no reload";
    EXPECT_EQ(centre(other.image()), QColor(Qt::blue));
    EXPECT_EQ(f.server.requests().size(), 1) << "one fetch, the views read the new cache entry";

    // Cleared views no longer follow their former id.
    a.setUserObj(QVariant());
    EXPECT_EQ(a.userId(), "");
    // Posting the change directly, without dropping the cache entry, reloads at once. The view
    // still on the id goes to two extra loads, the cleared one stays at one, and the request count
    // below stays at 1 because the cache answers.
    FMChangeHub::postAvatar(QString("1234567"));
    EXPECT_EQ(a.loadCount(), loadsA + 1);
    EXPECT_EQ(b.loadCount(), loadsB + 2);
    ProfilePhotoView::removeCacheWithUserId(QString("10000"), false);
    // A numeric id is accepted when a view is filled but not here: the refresh takes texts only.
    ProfilePhotoView::removeCacheWithUserId(QVariant(5), false);
    // A whole second is well past the half-second delay, so a refresh wrongly scheduled by either
    // call would have fired.
    f.clock->advance(1);
    EXPECT_EQ(f.server.requests().size(), 1) << "fixed ids and non-texts fetch nothing";
}

TEST(Avatar, ALateLoadForAnOldIdIsIgnored) {
    AvatarFixture f;
    f.server.setAvatar("1111", png(Qt::red));
    f.server.setAvatar("2222", png(Qt::blue));
    // Holds back the answer for the first id until releaseStalls, so the second picture is sure to
    // arrive first.
    f.server.script(TestFileServer::avatarPath("1111", false), [](quibtest::FileScript& s) { s.stallAfter = 0; });
    ProfilePhotoView view;
    view.setUserObj(QString("1111"));
    // The first request must have reached the server before the view moves on; otherwise there
    // might be no late answer to ignore.
    ASSERT_TRUE(waitUntil([&] { return !f.server.requestsFor(TestFileServer::avatarPath("1111", false)).isEmpty(); }));
    view.setUserObj(QString("2222"));
    ASSERT_TRUE(waitUntil([&] { return centre(view.image()) == QColor(Qt::blue); }));
    f.server.releaseStalls();
    // Wait for the late answer itself (the loader keeps what it fetched),
    // then for anything it could still set off.
    const QString late = f.server.baseUrl() + "avatar/t/1111/1111.jpg";
    // The view's colour cannot show that the late answer has arrived, because it must not change.
    // The loader's memory entry can, and without this wait the test could pass too early.
    ASSERT_TRUE(waitUntil([&] { return FMImageLoader::shared()->hasMemoryData(late); })) << "the late answer came";
    f.spin();
    EXPECT_EQ(centre(view.image()), QColor(Qt::blue));
    EXPECT_EQ(view.headURL(), f.server.baseUrl() + "avatar/t/2222/2222.jpg");
}

// --- Painted rows ------------------------------------------------------------------

namespace {

// The key identifies the row and the id picks the picture, so two rows may share one avatar, as r0
// and r1 do below.
struct Person {
    QString key;
    QString id;
};

} // namespace

// Lets the struct travel in a QVariant, which value<Person>() needs. The macro specialises a Qt
// template and has to stand at global scope, hence the break between the two unnamed namespaces.
Q_DECLARE_METATYPE(Person)

namespace {

// A 50-px row with a 40 x 40 avatar at (5, 5); counts its paints by key.
class PersonKind : public FMRowKind {
public:
    // Static because the kind is registered by type and the test never holds the instance that
    // paints.
    static inline QHash<QString, int> paints;
    QSize naturalSize() const override { return {200, 50}; }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const Person person = index.data(FMRowModel::RowValueRole).value<Person>();
        ++paints[person.key];
        FMRowPaint::avatar(painter, QRect(option.rect.topLeft() + QPoint(5, 5), QSize(40, 40)), person.id, false);
    }
    // Reads the same row value as paint does, so the id reported for a row and the picture drawn
    // in it cannot differ.
    QString avatarId(const QModelIndex& index) const override {
        return index.data(FMRowModel::RowValueRole).value<Person>().id;
    }
};

} // namespace

TEST(Avatar, ListRowsPaintFromTheOneProviderAndRepaintOnlyTheirId) {
    AvatarFixture f;
    f.server.setAvatar("1111", png(Qt::red));
    f.server.setAvatar("2222", png(Qt::blue));
    f.server.script(TestFileServer::avatarPath("1111", false), [](quibtest::FileScript& s) { s.stallAfter = 0; });
    // The kind is registered under the name that the model on the next line gives its rows, before
    // the list shows them.
    FMRowKinds::add<PersonKind>("PersonKind");
    FMRowListModel<Person> model("PersonKind", [](const Person& p) { return p.key; });
    model.setRows({{"r0", "1111"}, {"r1", "1111"}, {"r2", "2222"}});
    FMAvatarProvider& provider = FMAvatarProvider::shared();
    // The provider is shared by the whole process, so loads are counted from here.
    const int loadsBefore = provider.loadCount();
    FMListView list;
    list.setModel(&model);
    list.resize(200, 200);
    list.show();
    // The list must really be on screen, because the paint counts below rely on paint events
    // reaching it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    // Samples the middle of a row's avatar: 5 + 40/2 = 25 across, and 50 * row + 25 down, so row 2
    // is read at y = 125. Grabbing paints the rows itself and so raises their paint counts.
    const auto avatarOf = [&](int row) {
        const QImage shown = list.viewport()->grab().toImage();
        return QColor(shown.pixel(25, 50 * row + 25));
    };
    QSignalSpy changed(&provider, &FMAvatarProvider::avatarChanged);

    ASSERT_TRUE(waitUntil([&] { return avatarOf(2) == QColor(Qt::blue); }));
    EXPECT_NE(avatarOf(0), QColor(Qt::red)) << "the placeholder while the load stalls";
    // Three rows show two ids, so two loads are expected and not three.
    EXPECT_EQ(provider.loadCount() - loadsBefore, 2) << "one load per address, whatever the rows";
    EXPECT_EQ(f.server.requestsFor(TestFileServer::avatarPath("1111", false)).size(), 1);

    // A row that moves on to another id ignores the late answer for the old one.
    model.updateRow(0, {"r0", "2222"});
    KitFixture::spin();
    EXPECT_EQ(avatarOf(0), QColor(Qt::blue)) << "decoded once, shown at once";
    // Cleared after the grab above, which painted the rows, and before the answer is released, so
    // only repaints caused by the answer are counted.
    PersonKind::paints.clear();
    f.server.releaseStalls();
    ASSERT_TRUE(waitUntil([&] { return changed.contains(QVariantList{QString("1111")}); }));
    ASSERT_TRUE(waitUntil([&] { return PersonKind::paints.value("r1") > 0; })) << "the row of that id repaints";
    // Has to come before the next avatarOf calls, whose grabs would paint all the rows and spoil
    // the count.
    EXPECT_EQ(PersonKind::paints.value("r0") + PersonKind::paints.value("r2"), 0) << "no other row repaints";
    EXPECT_EQ(avatarOf(1), QColor(Qt::red));
    EXPECT_EQ(avatarOf(0), QColor(Qt::blue));

    // A changed avatar reaches the rows of its id.
    f.server.setAvatar("2222", png(Qt::yellow));
    ProfilePhotoView::removeCacheWithUserId(QString("2222"), false);
    // Just past the half-second delay of the refresh, which would otherwise never start on a clock
    // moved by hand.
    f.clock->advance(0.51);
    ASSERT_TRUE(waitUntil([&] { return avatarOf(0) == QColor(Qt::yellow) && avatarOf(2) == QColor(Qt::yellow); }));
    EXPECT_EQ(avatarOf(1), QColor(Qt::red));
}

TEST(Avatar, InitialsOfANameInEveryScript) {
    // At most two initials, in upper case, from the first two words: three words give "MJ" and
    // extra spaces do not count. A word starting with a bracket adds nothing, so "Bob (work)"
    // gives "B". The emoji takes two UTF-16 units and must come out whole, not cut in half.
    const struct {
        const char* name;
        const char* initials;
    } cases[] = {
        {"Demo One", "DO"}, {"alice", "A"}, {"  mary   jane  watson ", "MJ"}, {"王小明", "王"},
        {"", ""},           {"   ", ""},    {"Émile zola", "ÉZ"},         {"7 eleven", "7"},
        {"😀 smile", "😀"}, {"Bob (work)", "B"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FMAvatarProvider::initialsOf(QString::fromUtf8(c.name)), QString::fromUtf8(c.initials)) << c.name;
}

TEST(Avatar, WithoutAPictureAnIdShowsItsInitialsOnAColourOfItsOwn) {
    // Reads a pixel close to the corner, away from the letters, so only the background colour is
    // compared.
    const auto ground = [](const QString& id) {
        const QImage image = FMAvatarProvider::initialsImage(id, "Demo One", false, 40, 2).toImage();
        return QColor(image.pixel(2, 2));
    };
    EXPECT_EQ(ground("10000001"), ground("10000001")) << "the same colour every time";
    QSet<QRgb> colours;
    for (const char* id : {"10000001", "10000002", "10000003", "10000004", "10000005"}) colours << ground(id).rgb();
    // Different ids may share a colour, so the test asks for three distinct ones among the five
    // and not for five.
    EXPECT_GE(colours.size(), 3) << "neighbouring ids mostly differ";

    // Drawn at the device pixel ratio, the same logical size at each.
    for (const qreal ratio : {1.0, 2.0, 3.0}) {
        const QPixmap image = FMAvatarProvider::initialsImage("10000001", "Demo One", false, 40, ratio);
        // The pixel size grows with the ratio while the logical size stays the same: at ratio 3
        // the image is 120 x 120 pixels and still 40 x 40 in layout.
        EXPECT_EQ(image.size(), QSize(40, 40) * ratio);
        EXPECT_EQ(image.deviceIndependentSize().toSize(), QSize(40, 40));
    }
    // The letters are drawn: the middle is not the plain ground.
    const QImage named = FMAvatarProvider::initialsImage("10000001", "WW", false, 80, 1).toImage();
    // The same id gives the same background, so a difference between the two images can only come
    // from the letters.
    const QImage nameless = FMAvatarProvider::initialsImage("10000001", QString(), false, 80, 1).toImage();
    EXPECT_NE(named, nameless);
    // Walks the middle line of the 80-pixel image and counts nearly white pixels. More than 4 of
    // the 80 are asked for, which leaves room for fonts of different widths.
    int white = 0;
    for (int x = 0; x < 80; ++x) white += QColor(named.pixel(x, 40)).lightness() > 230;
    EXPECT_GT(white, 4) << "white letters across the middle";
}

TEST(Avatar, ARowNamesItsPersonUntilThePictureComesAndTheFixedRowsAreDrawn) {
    AvatarFixture f;
    f.server.setAvatar("3333", png(Qt::red));
    FMAvatarProvider& provider = FMAvatarProvider::shared();
    // Answers come on a later turn of the loop: the first paint has the initials.
    const QImage standIn = provider.avatar("3333", false, 40, 1, 0, "Carol King").toImage();
    const QImage initials = FMAvatarProvider::initialsImage("3333", "Carol King", false, 40, 1).toImage();
    // One point lies near the corner on the background, the others in the middle and to either
    // side of it, where the letters are.
    for (const QPoint at : {QPoint(2, 2), QPoint(20, 20), QPoint(12, 20), QPoint(28, 20)})
        EXPECT_EQ(QColor(standIn.pixel(at)), QColor(initials.pixel(at))) << "the initials while the picture loads";
    EXPECT_EQ(provider.knownName("3333"), "Carol King");
    // No name is passed this time, so matching the initials' background shows that the provider
    // goes on from the name it kept.
    EXPECT_EQ(QColor(provider.avatar("3333", false, 40, 1).toImage().pixel(2, 2)), QColor(initials.pixel(2, 2)))
        << "the name is kept for the id";
    // Each poll asks the provider again, as a repainting row would, until the loaded picture takes
    // the place of the initials.
    ASSERT_TRUE(waitUntil([&] { return QColor(provider.avatar("3333", false, 40, 1).toImage().pixel(20, 20)) == Qt::red; }))
        << "the picture replaces the initials";

    // The fixed rows and the marks beside names are the application's own drawings.
    if (!QImageReader::supportedImageFormats().contains("svg")) GTEST_SKIP() << "no SVG reader here";
    // Without an SVG reader the test stops just above, after the checks on initials and loading
    // have already run; only these drawings are skipped.
    for (const char* name : {"system_user_new_friend", "system_user_tag", "system_user_black_list",
                             "system_user_official_account", "system_user_service", "icon_sex_men",
                             "icon_sex_women", "button_close", "avatar_normal", "default_group_head"}) {
        const QPixmap drawn = FMKit::namedImage(QString::fromLatin1(name), 2);
        ASSERT_FALSE(drawn.isNull()) << name;
        EXPECT_EQ(drawn.devicePixelRatio(), 2) << name;
        // At ratio 2 the pixel size must be exactly twice the logical size, so the drawing was
        // made at full resolution and not stretched.
        EXPECT_EQ(drawn.size(), drawn.deviceIndependentSize().toSize() * 2) << name << ": one pixel per device pixel";
    }
}

TEST(Avatar, TheDemoServesADifferentFaceForEachDemoAccount) {
    QList<QImage> faces;
    for (const char* id : {"10000001", "10000002", "10000003"}) {
        const QByteArray bytes = quibtest::TestDemoAvatars::picture(id, quibtest::TestDemoAvatars::Kind::Person);
        // The encoded bytes are compared, not just the decoded images, so the encoding has to be
        // repeatable too.
        EXPECT_EQ(bytes, quibtest::TestDemoAvatars::picture(id, quibtest::TestDemoAvatars::Kind::Person))
            << "the same picture every run";
        const QImage face = QImage::fromData(bytes, "JPEG");
        ASSERT_EQ(face.size(), QSize(160, 160)) << id;
        // Each face is compared with those before it, which covers all three pairs.
        for (const QImage& other : faces) EXPECT_NE(face, other) << id;
        faces << face;
    }
    QStringList paths;
    // The callback only notes the paths. Each id is served at two, first with avatarPath's flag
    // true and then false, and the ids of the first list come before those of the second. The list
    // comparison below checks this order as well.
    quibtest::TestDemoAvatars::serve([&](const QString& path, const QByteArray&) { paths << path; }, {"10000002"},
                                     {"10000"});
    EXPECT_EQ(paths, (QStringList{TestFileServer::avatarPath("10000002", true), TestFileServer::avatarPath("10000002", false),
                                  TestFileServer::avatarPath("10000", true), TestFileServer::avatarPath("10000", false)}));
}

// --- Preview -----------------------------------------------------------------------

TEST(ImagePreview, LocalRemoteAndGifPictures) {
    AvatarFixture f;
    // The folder lies in the application's real cache, because local pictures are shown only from
    // its own folders. It is removed at the end of the test.
    const QString inside = FMFileManager::sharedManager()->cacheRootPath() + "/preview-test";
    QDir().mkpath(inside);
    // The file is closed when the lambda returns, so its bytes are on disk before a preview opens
    // it.
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write(inside + "/red.png", png(Qt::red, 20));
    write(inside + "/anim.GIF", kGif);
    QTemporaryDir outsideDir;
    write(outsideDir.path() + "/secret.png", png(Qt::green, 20));
    // The link's own path is inside the cache but its target is not, so the case passes only if
    // the preview judges where the link leads.
    QFile::link(outsideDir.path() + "/secret.png", inside + "/link.png");
    f.server.setFile("pics/blue.png", png(Qt::blue, 20), "image/png");

    // An invalid colour means the colour check is skipped, as for the GIF. The last flag says
    // whether a load is announced: the ftp address counts as remote, so it reports once although
    // no picture appears.
    struct Case { const char* name; QString url; QColor shown; bool image; bool animated; bool remote; } cases[] = {
        {"local file in the cache", inside + "/red.png", Qt::red, true, false, false},
        {"local GIF, upper-case extension", inside + "/anim.GIF", QColor(), true, true, false},
        {"remote over http", f.server.fileUrl("pics/blue.png"), Qt::blue, true, false, true},
        {"a file outside the application's folders", outsideDir.path() + "/secret.png", QColor(), false, false, false},
        {"a link out of the cache", inside + "/link.png", QColor(), false, false, false},
        {"neither a file nor http(s)", "ftp://127.0.0.1/x.png", QColor(), false, false, true},
    };
    for (const Case& c : cases) {
        QPointer<FMImagePreview> preview = FMWindow::make<FMImagePreview>();
        int loaded = 0;
        // Subscribed before the address is set, so that no announcement can be missed.
        preview->loadImageSuccessSubject().subscribe(preview, [&](const QVariant&) { ++loaded; });
        preview->setUrl(c.url);
        EXPECT_EQ(preview->windowTitle(), QFileInfo(QUrl(c.url).path()).fileName()) << c.name;
        EXPECT_EQ(preview->animatesImage(), c.animated) << c.name;
        // Remote pictures need the loop to turn, while local ones must be in place as soon as
        // setUrl returns and are checked without waiting.
        if (c.remote) EXPECT_TRUE(waitUntil([&] { return loaded == 1; })) << c.name;
        EXPECT_EQ(!preview->imgView()->image().isNull(), c.image) << c.name;
        if (c.shown.isValid()) EXPECT_EQ(centre(preview->imgView()->image()), c.shown) << c.name;
        if (c.animated) EXPECT_TRUE(preview->movie() && preview->movie()->isValid()) << c.name;
        if (!c.remote) EXPECT_EQ(loaded, 0) << c.name << ": local pictures announce nothing";
        // The count is taken again because it is 1 for remote cases and 0 for local ones; setting
        // the same address must leave either unchanged.
        const int before = loaded;
        preview->setUrl(c.url);
        f.spin();
        EXPECT_EQ(loaded, before) << c.name << ": the same address twice does nothing";
        delete preview.data();
    }
    QDir(inside).removeRecursively();
}

// After tick n the label shows 11 - n and the progress is (n - 1) / 10: tick 1 gives 10 and 0.0,
// tick 4 gives 7 and 0.3, tick 10 gives 1. Tick 11 reaches 0 and closes the window.
TEST(ImagePreview, CountdownClosesAtTheEleventhTick) {
    AvatarFixture f;
    const QString inside = FMFileManager::sharedManager()->cacheRootPath() + "/preview-count";
    QDir().mkpath(inside);
    {
        // The inner block closes the file, so the picture is complete on disk before the preview
        // reads it.
        QFile file(inside + "/pic.png");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(png(Qt::red, 20));
    }
    QPointer<FMImagePreview> preview = FMWindow::make<FMImagePreview>();
    int closes = 0;
    preview->closeEndSubject().subscribe(preview, [&](const QVariant&) { ++closes; });
    // The order matters: for a local picture the flag is looked at when the address is set, as the
    // second half of the test shows.
    preview->isNeedCountdown = true;
    preview->setUrl(inside + "/pic.png");
    preview->showWindow();
    EXPECT_TRUE(preview->isCountingDown()) << "set before a local url: at once";
    // Counting has begun, but the countdown stays hidden until the first tick a second later.
    EXPECT_TRUE(preview->countdownView()->isHidden());
    f.clock->advance(1.0);
    EXPECT_FALSE(preview->countdownView()->isHidden());
    EXPECT_EQ(preview->timeLabel()->text(), "10");
    EXPECT_DOUBLE_EQ(preview->progressView()->progress(), 0.0);
    // One move of three seconds fires three ticks, each at its due time, which takes the label
    // from 10 to 7.
    f.clock->advance(3.0);
    EXPECT_EQ(preview->timeLabel()->text(), "7");
    EXPECT_NEAR(preview->progressView()->progress(), 0.3, 1e-9);
    f.clock->advance(6.0);
    EXPECT_EQ(preview->timeLabel()->text(), "1");
    EXPECT_TRUE(FMNavigationWindowManager::sharedInstance()->contains(preview));
    EXPECT_EQ(closes, 0);
    f.clock->advance(1.0);
    EXPECT_EQ(closes, 1) << "closed on the tick that shows 0";
    // The window manager lets go of the window at once, but the object itself is deleted only when
    // the loop turns, hence the spin before the pointer is checked.
    EXPECT_FALSE(FMNavigationWindowManager::sharedInstance()->contains(preview));
    f.spin();
    EXPECT_TRUE(preview.isNull());

    // Switched on after a local url: no countdown until a remote load ends.
    QPointer<FMImagePreview> late = FMWindow::make<FMImagePreview>();
    late->setUrl(inside + "/pic.png");
    late->isNeedCountdown = true;
    // Two seconds would have brought two ticks, so a countdown wrongly started by the late flag
    // would show here.
    f.clock->advance(2);
    EXPECT_FALSE(late->isCountingDown());
    f.server.setFile("pics/late.png", png(Qt::blue, 20), "image/png");
    // A new address is needed, since setting the same one again does nothing. This one is remote,
    // so the countdown starts when its load ends and has to be waited for.
    late->setUrl(f.server.fileUrl("pics/late.png"));
    ASSERT_TRUE(waitUntil([&] { return late->isCountingDown(); }));
    // Deleted while its countdown is still running, so the preview is gone before the fixture
    // takes down the clock and the server.
    delete late.data();
    QDir(inside).removeRecursively();
}
