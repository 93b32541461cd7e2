// Under the English interface every screen a signed-in user reaches by
// clicks speaks English: no Han character in a visible widget's text (its
// label, button, placeholder, tooltip, accessible name, window title, list
// rows) other than what users wrote, and no label cut short.
#include "MainWindowFixture.h"

#include "api/TestFriendsService.h"
#include "api/TestNewsService.h"
#include "api/TestOfficialService.h"
#include "presentation/FMContactsList.h"
#include "presentation/FMDetailPane.h"
#include "presentation/FMGroupList.h"
#include "presentation/FMRowModel.h"
#include "support/InterfaceLanguage.h"
#include "ui/chat/JXChatViewController.h"
#include "ui/chatsettings/FMChatSettingViewController.h"
#include "ui/contacts/FMContactsPages.h"
#include "ui/kit/FMButton.h"
#include "ui/kit/FMListView.h"
#include "ui/kit/FMNavigationBar.h"
#include "ui/kit/FMNavigationController.h"
#include "ui/newsflash/FMQuickMsgViewController.h"
#include "ui/articles/FMArticleHistory.h"
#include "ui/official/FMOfficialAccountsListViewController.h"
#include "ui/official/FMOfficialAccountsViewController.h"
#include "ui/official/FMOfficialInputBar.h"
#include "ui/official/FMOfficialProfile.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

using namespace mainwindowtest;

namespace {

// True when one UTF-16 unit lies in 0x3400 to 0x9fff or 0xf900 to 0xfaff. "发" is 0x53d1 and
// counts; the full-width comma, 0xff0c, lies outside both ranges and does not.
bool hasHan(const QString& text) {
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if ((u >= 0x3400 && u <= 0x9fff) || (u >= 0xf900 && u <= 0xfaff)) return true;
    }
    return false;
}

// Gives the label's text as drawn, without markup, so that tags count neither as words nor as
// width: "<b>Hi</b>" gives "Hi". For AutoText it asks Qt::mightBeRichText whether the text is to
// be read as markup.
QString plain(const QLabel* label) {
    if (label->textFormat() == Qt::PlainText ||
        (label->textFormat() == Qt::AutoText && !Qt::mightBeRichText(label->text())))
        return label->text();
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

// Builds a name a reader of the findings can locate, such as "QLabel#title in FMButton": class,
// object name if set, and the nearest ancestor whose class begins with FM or JX. It is also part
// of the key by which report() drops repeats.
QString nameOf(const QWidget* w) {
    QString name = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty()) name += QLatin1Char('#') + w->objectName();
    for (const QWidget* up = w->parentWidget(); up; up = up->parentWidget())
        if (QString(up->metaObject()->className()).startsWith(QLatin1String("FM")) ||
            QString(up->metaObject()->className()).startsWith(QLatin1String("JX"))) {
            name += QStringLiteral(" in ") + QString::fromLatin1(up->metaObject()->className());
            // The nearest such ancestor is enough; going on would append every outer one too.
            break;
        }
    return name;
}

bool shown(const QWidget* w) {
    if (!w->isVisible() || w->width() <= 0 || w->height() <= 0) return false;
    // Scrolled out of its window or covered by its parent's edges: not seen.
    const QWidget* top = w->window();
    // The widget's rectangle is mapped into its window, because isVisible() stays true for a
    // widget that lies wholly outside the window's area.
    const QRect inTop(w->mapTo(top, QPoint(0, 0)), w->size());
    return inTop.intersects(top->rect());
}

// The part of a widget its ancestors let show, in the widget's coordinates.
QRect unclipped(const QWidget* w) {
    const QWidget* top = w->window();
    QRect seen(w->mapTo(top, QPoint(0, 0)), w->size());
    // Each ancestor's rectangle cuts the visible part further. The window itself is left to the
    // line after the loop, as its own rect() is already in the right coordinates.
    for (const QWidget* up = w->parentWidget(); up && up != top; up = up->parentWidget())
        seen &= QRect(up->mapTo(top, QPoint(0, 0)), up->size());
    seen &= top->rect();
    // Moved back to the widget's own origin. A label at x 10, 100 wide, in a parent at x 0 that is
    // 60 wide keeps x 10 to 59 in the window, which becomes x 0 with a width of 50 here.
    return seen.translated(-w->mapTo(top, QPoint(0, 0)));
}

// Walks the interface with real mouse and key events. After each step look() waits for things to
// settle, then goes over the visible widgets and rows and writes what it dislikes into `findings`;
// a step that could not be taken goes there as well. Nothing fails at the first bad text: each
// test checks at its end that the list is empty, so one run shows them together. Steps the rest of
// the walk depends on use ASSERT instead.
class EnglishWalk : public MainWindowTest {
protected:
    QStringList findings;
    // Keys of what was reported already, so a text that stays on show through many screens makes
    // one finding.
    QSet<QString> seen;
    // Texts users wrote (names, messages): shown as they are.
    QStringList userTexts;

    // The service's creator accounts and news flash, as the demo has them.
    std::unique_ptr<quibtest::TestOfficialService> official;
    std::unique_ptr<quibtest::TestNewsService> news;

    void SetUp() override {
        // The base goes first: the lines below use the `api` and `history` it provides. The
        // language is set here, before either test launches or signs in, so the screens are built
        // under it.
        MainWindowTest::SetUp();
        english = std::make_unique<quibtest::InterfaceLanguage>(QStringLiteral("en"));
        official = std::make_unique<quibtest::TestOfficialService>(api);
        official->seed();
        // The hook holds `this` and may be called as long as `history` lives, so it checks
        // `official`, which TearDown resets.
        history->isAccountFeed = [this](const QString& id) { return official && official->isServiceUser(id); };
        news = std::make_unique<quibtest::TestNewsService>(api);
        news->seed(6, QDateTime::currentSecsSinceEpoch());
    }
    void TearDown() override {
        // Alerts are closed before the base takes its part down. The test services and the
        // language are dropped only after that, in the reverse order of SetUp.
        shelltest::closeAlerts();
        MainWindowTest::TearDown();
        news.reset();
        official.reset();
        english.reset();
    }

    // Every text of the service's data (accounts, menus, articles, news):
    // shown as the server sent it.
    static void addServerTexts(const QJsonValue& value, QStringList& out) {
        // Gathers strings at any depth by calling itself for arrays and objects. Iterating a
        // QJsonObject yields its values, so the field names are not collected. Empty strings are
        // left out, as there would be nothing to remove for them.
        if (value.isString() && !value.toString().isEmpty()) out << value.toString();
        if (value.isArray())
            for (const QJsonValue& v : value.toArray()) addServerTexts(v, out);
        if (value.isObject())
            for (const QJsonValue& v : value.toObject()) addServerTexts(v, out);
    }
    // The whole of what the test services can put on the screen. It has to be asked for after
    // SetUp has seeded both of them, since it reads their accounts and items directly.
    QStringList serverTexts() const {
        QStringList out;
        for (const auto& account : official->accounts) {
            addServerTexts(account.json, out);
            addServerTexts(account.menu, out);
            for (const QJsonObject& article : account.articles) addServerTexts(article, out);
        }
        for (const QJsonObject& item : news->items) addServerTexts(item, out);
        // The names the friend list gives the service's accounts.
        for (const quibtest::ServiceAccount& a : quibtest::serviceAccounts(quibtest::SeedLanguage::English)) out << a.name;
        // Longest first, so a text inside another goes with the longer one.
        std::sort(out.begin(), out.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
        return out;
    }

    void report(const QString& screen, const QWidget* w, const QString& what, const QString& text) {
        // All four values go into a single arg() call, which fills the places in one pass: a "%1"
        // inside a widget's text stays as it is.
        const QString line = QStringLiteral("%1: %2 %3 \"%4\"").arg(screen, nameOf(w), what, text);
        // The key leaves out the screen, so a finding carries the name of the first screen it was
        // met on. The pixel numbers of a cut label are part of `what`, so the same label cut to
        // another width is a new finding.
        if (seen.contains(what + text + nameOf(w))) return;
        seen.insert(what + text + nameOf(w));
        findings << line;
    }

    // Takes the text by value and removes each occurrence of each user text: "Chat with Bob"
    // becomes "Chat with ". What is left is the interface's own wording.
    QString withoutUserTexts(QString text) const {
        for (const QString& user : userTexts) text.remove(user);
        return text;
    }

    void checkText(const QString& screen, const QWidget* w, const QString& what, const QString& text) {
        if (text.isEmpty()) return;
        // Only the judgement uses the stripped text; the finding quotes the full one, so it can be
        // recognised on the screen.
        if (hasHan(withoutUserTexts(text))) report(screen, w, what + QStringLiteral(" in Chinese:"), text);
    }

    // What the last step set off is over: the client's requests answered, a
    // sliding panel in its place, the loop idle.
    static void settle() {
        // EXPECT rather than ASSERT: a request that never ends fails the test, yet the walk goes
        // on and still gathers the other findings.
        EXPECT_TRUE(quibtest::waitSettled()) << "the client's requests still out";
        EXPECT_TRUE(waitUntil([] {
            // All widgets are searched, not just windows, since a settings panel can sit inside
            // one. The wait ends when none of them is sliding.
            for (QWidget* w : QApplication::allWidgets())
                if (auto* panel = qobject_cast<FMChatSettingViewController*>(w); panel && panel->isSliding()) return false;
            return true;
        })) << "a settings panel still sliding";
    }

    // Every visible widget of every visible window, as the user sees it now.
    void look(const QString& screen) {
        // Settling comes first, since a half-loaded page or a panel on its way would be judged by
        // texts and places the user sees only for a moment.
        settle();
        // Open menus, popups and dialogs are top-level widgets too, so they are looked at together
        // with the main window.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible()) continue;
            checkText(screen, top, QStringLiteral("window title"), top->windowTitle());
            QList<QWidget*> widgets = top->findChildren<QWidget*>();
            // findChildren() leaves out the widget it is called on, so the window is added by
            // hand. A menu or a label that is its own window would otherwise be missed.
            widgets.prepend(top);
            for (QWidget* w : std::as_const(widgets)) {
                if (!shown(w)) continue;
                checkText(screen, w, QStringLiteral("tooltip"), w->toolTip());
                checkText(screen, w, QStringLiteral("accessible name"), w->accessibleName());
                if (auto* label = qobject_cast<QLabel*>(w)) lookAtLabel(screen, label);
                // The `else` below belongs to this test: an FMButton has only its language
                // checked, while other buttons go to lookAtButton() and are measured as well.
                if (auto* button = qobject_cast<FMButton*>(w)) checkText(screen, w, QStringLiteral("button"), button->text());
                else if (auto* button = qobject_cast<QAbstractButton*>(w)) lookAtButton(screen, button);
                // For the three kinds of input only the placeholder is read; what stands typed in
                // them is the user's.
                if (auto* edit = qobject_cast<QLineEdit*>(w))
                    checkText(screen, w, QStringLiteral("placeholder"), edit->placeholderText());
                if (auto* edit = qobject_cast<QTextEdit*>(w))
                    checkText(screen, w, QStringLiteral("placeholder"), edit->placeholderText());
                if (auto* edit = qobject_cast<QPlainTextEdit*>(w))
                    checkText(screen, w, QStringLiteral("placeholder"), edit->placeholderText());
                // Menu entries are actions drawn by the menu, not child widgets, so this loop
                // would not meet them otherwise.
                if (auto* menu = qobject_cast<QMenu*>(w))
                    for (const QAction* action : menu->actions())
                        checkText(screen, w, QStringLiteral("menu entry"), action->text());
                // Rows are likewise painted by the view, so their texts have to come from the
                // model.
                if (auto* view = qobject_cast<QAbstractItemView*>(w)) lookAtRows(screen, view);
            }
        }
    }

    // Checks language, then an ellipsis, then whether the text fits. A label that wraps is judged
    // by its height, any other by its widest line.
    void lookAtLabel(const QString& screen, const QLabel* label) {
        const QString text = plain(label);
        checkText(screen, label, QStringLiteral("label"), text);
        if (text.trimmed().isEmpty()) return;
        // An ellipsis in the interface's own wording is taken as the sign of shortening. User
        // texts go first, so one that a user wrote does not count.
        if (withoutUserTexts(text).contains(QChar(0x2026))) report(screen, label, QStringLiteral("label elided:"), text);
        // The space the text really has: inside the frame and the margin, and only as far as the
        // ancestors let it show. A label can be wide enough itself and still be cut by a narrow
        // parent.
        const QRect room = label->contentsRect()
                               .marginsRemoved(QMargins(label->margin(), label->margin(), label->margin(),
                                                        label->margin()))
                               .intersected(unclipped(label));
        // No part of the text area is showing, so there is no visible text to call cut.
        if (room.width() <= 0) return;
        const QFontMetrics metrics(label->font());
        if (label->wordWrap()) {
            // The height the text needs at the present width against the smaller of the label's
            // own and its visible height, with one pixel to spare. Text needing 48 px in a label
            // of 32 px is reported, since 48 is more than 33.
            if (label->heightForWidth(label->width()) > std::min(label->height(), unclipped(label).height()) + 1)
                report(screen, label, QStringLiteral("label cut (lines):"), text);
            // Width says nothing about a wrapping label, whose long lines are meant to break.
            return;
        }
        int widest = 0;
        // Line breaks in the text start new lines on the screen, so each is measured alone. In a
        // room of 80 px a widest line of 81 px passes by the one pixel allowed, and one of 82 px
        // is reported as "80 of 82 px".
        for (const QString& line : text.split(QLatin1Char('\n')))
            widest = std::max(widest, metrics.horizontalAdvance(line));
        if (widest > room.width() + 1)
            report(screen, label, QStringLiteral("label cut (%1 of %2 px):").arg(room.width()).arg(widest), text);
    }

    void lookAtButton(const QString& screen, const QAbstractButton* button) {
        checkText(screen, button, QStringLiteral("button"), button->text());
        if (button->text().isEmpty()) return;
        const QFontMetrics metrics(button->font());
        // An icon adds its width and a gap of 4 px. Text of 50 px with an icon of 16 px needs 70
        // px: a button 70 px wide passes, one of 69 px is reported.
        const int needed = metrics.horizontalAdvance(button->text()) +
                           (button->icon().isNull() ? 0 : button->iconSize().width() + 4);
        if (needed > button->width())
            report(screen, button, QStringLiteral("button text cut (%1 of %2 px):").arg(button->width()).arg(needed),
                   button->text());
    }

    void lookAtRows(const QString& screen, const QAbstractItemView* view) {
        const QAbstractItemModel* model = view->model();
        if (!model) return;
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            // visualRect() is in viewport coordinates, so this keeps just the rows in view. Rows
            // scrolled away are not judged, in line with the rule for widgets.
            if (!view->visualRect(index).intersects(view->viewport()->rect())) continue;
            checkText(screen, view, QStringLiteral("row"), index.data(Qt::DisplayRole).toString());
        }
    }

    // --- finding and clicking what the user sees ----------------------------------------------------

    template <class W = QWidget>
    W* visible(const std::function<bool(W*)>& matches) const {
        // Returns the first shown widget of type W that the predicate accepts, window by window,
        // or null. The null can go straight into click(), which then answers false.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible()) continue;
            QList<W*> found = top->findChildren<W*>();
            if (auto* self = qobject_cast<W*>(top)) found.prepend(self);
            for (W* w : found)
                if (shown(w) && matches(w)) return w;
        }
        return nullptr;
    }

    // Searches by the English accessible name, so finding a button is already a check: with the
    // name left untranslated the result is null and the step fails or is noted as not reached.
    QAbstractButton* buttonNamed(const QString& accessibleName) const {
        return visible<QAbstractButton>([&](QAbstractButton* b) { return b->accessibleName() == accessibleName; });
    }

    static bool click(QWidget* w) {
        // Null is allowed, so a lookup can be passed in directly. True means that the click was
        // sent, not that it had an effect; callers wait for the effect themselves. The widget is
        // not touched after the click, which may have closed it.
        if (!w) return false;
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
        return true;
    }

    // Finds a row by its key, which does not depend on the language; rowOfText() goes by the text
    // the user reads. Both give -1 for no match or no model, and clickRow() turns that into false.
    static int rowOfKey(const QAbstractItemView* view, const QString& key) {
        const QAbstractItemModel* model = view->model();
        for (int row = 0; model && row < model->rowCount(); ++row)
            if (model->index(row, 0).data(FMRowModel::RowKeyRole).toString() == key) return row;
        return -1;
    }

    static int rowOfText(const QAbstractItemView* view, const QString& text) {
        const QAbstractItemModel* model = view->model();
        for (int row = 0; model && row < model->rowCount(); ++row)
            if (model->index(row, 0).data(Qt::DisplayRole).toString() == text) return row;
        return -1;
    }

    static bool clickRow(QAbstractItemView* view, int row) {
        if (!view || row < 0) return false;
        const QModelIndex index = view->model()->index(row, 0);
        // The row must be scrolled into view before its rectangle is read, or the click would fall
        // outside the viewport.
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
        settle();
        return true;
    }

    // A secondary click on a row and a look at the menu a user gets there; a
    // menu that runs its own loop is looked at from inside it.
    void lookAtMenuOfRow(QAbstractItemView* view, int row, const QString& screen) {
        // Having no row to click is noted as a finding, so the menu does not silently drop out of
        // the walk.
        if (!view || row < 0) {
            unreached(screen);
            return;
        }
        const QModelIndex index = view->model()->index(row, 0);
        view->scrollTo(index);
        const QRect rect = view->visualRect(index);
        bool seenMenu = false;
        const auto lookAtMenu = [&] {
            // Can be called by the timer and after the click, but acts once, and only while a
            // popup is open.
            if (seenMenu || !QApplication::activePopupWidget()) return;
            // Set before look(), which runs the event loop: the timer fires again in there and
            // would otherwise start a second look at the same menu.
            seenMenu = true;
            look(screen);
            // Closing the menu also ends the loop of one that runs its own, so that the click
            // which opened it can return.
            pressEscapeOnPopups();
        };
        // A menu shown by the click is looked at once the click is over; one
        // that runs its own loop, from inside that loop.
        QTimer watch;
        watch.setInterval(20);
        // A menu with its own loop keeps clickThere() from returning, and the timer is what still
        // runs inside that loop. The lambda uses locals of this method; the timer is a local as
        // well, so it cannot fire after they are gone.
        QObject::connect(&watch, &QTimer::timeout, lookAtMenu);
        const auto clickAndLook = [&](const std::function<void()>& clickThere) {
            watch.start();
            clickThere();
            watch.stop();
            settle();
            // For a menu that let the click return at once, and which the timer may not have met
            // yet. If it was looked at already, this does nothing.
            lookAtMenu();
        };
        // A message's menu belongs to its bubble: the click goes along the row.
        QList<QPoint> points{rect.center()};
        // The centre is tried first, then a point each 25 px from 20 px inside the left edge. For
        // a row from x 0 to 119 those are 20, 45, 70 and 95, so a bubble at either side is hit.
        for (int x = rect.left() + 20; x < rect.right(); x += 25) points << QPoint(x, rect.center().y());
        for (const QPoint& at : std::as_const(points)) {
            if (seenMenu) break;
            clickAndLook([&] { QTest::mouseClick(view->viewport(), Qt::RightButton, {}, at); });
            if (seenMenu) break;
            // Where the menu answers the context-menu event rather than the press.
            clickAndLook([&] {
                // Sent by hand with both the local and the global position, and handled before
                // sendEvent() returns, so the event may live on the stack.
                QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
                QApplication::sendEvent(view->viewport(), &event);
            });
        }
        if (!seenMenu) unreached(screen);
        // Also takes away a popup that came too late to be looked at, which would otherwise catch
        // the clicks of the next step.
        pressEscapeOnPopups();
    }

    // The visible top-level windows, to close those a step opened.
    static QSet<QWidget*> windowsShown() {
        // Menus are left out, as they are closed with Escape and not as windows. Take this
        // snapshot before the click whose windows are to be told apart.
        QSet<QWidget*> shownNow;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && !qobject_cast<QMenu*>(top)) shownNow.insert(top);
        return shownNow;
    }
    static void closeWindowsBut(const QSet<QWidget*>& before) {
        // Walks over a fresh snapshot, so closing windows does not disturb the loop. The pointers
        // in `before` are only compared, never followed, so a window that has gone since then does
        // no harm.
        for (QWidget* top : windowsShown())
            if (!before.contains(top)) top->close();
        settle();
    }

    // A step the walk could not take: the screen behind it stays unchecked.
    void unreached(const QString& what) { findings << QStringLiteral("not reached: %1").arg(what); }

    template <class Page>
    Page* detailRoot() const {
        const auto stack = main()->detailsNavigationController()->childViewControllers();
        // The last page of the stack, the one on top, so a page pushed over another is found too.
        // The creator account's conversation is awaited this way after a click in the followed
        // list.
        return stack.isEmpty() ? nullptr : qobject_cast<Page*>(stack.last());
    }

    // Escape where the keyboard is: closes a panel, a card or an alert.
    static void escape() {
        // The focused widget gets the key, or the active window when nothing has the focus. With
        // neither, the call only settles.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
        if (target) QTest::keyClick(target, Qt::Key_Escape);
        settle();
    }

    void pressEscapeOnPopups() {
        // One Escape for each open popup, such as a submenu and its menu, three at the most. The
        // limit keeps a popup that ignores Escape from holding the test here.
        for (int i = 0; i < 3; ++i) {
            QWidget* popup = QApplication::activePopupWidget();
            if (!popup) break;
            QTest::keyClick(popup, Qt::Key_Escape);
            settle();
        }
    }

private:
    std::unique_ptr<quibtest::InterfaceLanguage> english;
};

} // namespace

TEST_F(EnglishWalk, EveryScreenReachedByClicksShowsEnglishAndWholeLabels) {
    const auto& alice = addAccount();
    const auto& bob = addAccount();
    const auto& dave = addAccount();
    befriend(alice, "Alice", bob, "Bob");
    friends->setNickname(dave.userId, "Dave");
    // Dave is on Alice's blacklist and is not made her friend through befriend(), so the walk has
    // a blocked user besides an ordinary friend.
    friends->setRelation(alice.userId, dave.userId, -1).blacklist = true;
    const auto& room = rooms->addRoom("Team", alice.userId, {bob.userId});
    im.addRoomMember(room.jid, alice.userId);
    im.addRoomMember(room.jid, bob.userId);
    // Has to be complete before the first look(), because a name or message missing here is judged
    // like the interface's own wording.
    userTexts = {"Alice", "Bob", "Dave", "Team", "hello from Bob", "hello team", alice.userId, bob.userId,
                 dave.userId, alice.telephone};
    userTexts << serverTexts();
    // The service's own accounts are in the friend list, as the service lists them.
    friends->listsServiceAccounts = true;
    // Alice follows every seeded account, which the wait for the followed list further down relies
    // on when it compares the row count.
    for (const auto& account : official->accounts) official->follow(alice.userId, account.mpId());
    ASSERT_TRUE(signInOnline(alice));
    // The creator account writes, the news flash tells of its newest item.
    official->greet(im, alice.userId, "walk-mp", QDateTime::currentMSecsSinceEpoch() - 60 * 1000);
    news->announce(im, alice.userId, "walk-news", QDateTime::currentMSecsSinceEpoch() - 30 * 1000);
    sendText(bob.userId, alice.userId, "hello from Bob", "walk-1");
    im.postGroupMessage(textMessage(bob.userId, room.jid, "hello team", "walk-2"));
    // Messages arrive after the sign-in on their own time, so the walk waits for the rows of Bob
    // and of the two services before it judges the list.
    ASSERT_TRUE(waitUntil([&] { return rowOf(bob.userId) >= 0; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return rowOf("1300") >= 0 && rowOf("LOCAL_10005") >= 0; }, 10000))
        << "the news flash's and the creator accounts' rows";
    look("conversations");
    lookAtMenuOfRow(list()->listView(), rowOf(bob.userId), "a conversation's menu");

    // A friend's chat, a message's menu and the chat's settings panel.
    ASSERT_TRUE(clickRow(list()->listView(), rowOf(bob.userId)));
    ASSERT_TRUE(waitUntil([&] { return main()->openConversationId() == bob.userId; }, 10000));
    look("a friend's chat");
    // The chat is found as a child of the main window and needs its table before a row can be
    // picked. Without either, the step is noted and the walk continues.
    if (auto* chat = main() ? main()->findChild<JXChatViewController*>() : nullptr; chat && chat->tableView()) {
        // The received message's row (the rows around it are times and notices).
        QAbstractItemView* table = chat->tableView();
        int messageRow = -1;
        for (int r = 0; table->model() && r < table->model()->rowCount(); ++r)
            if (table->model()->index(r, 0).data(Qt::DisplayRole).toString().contains("hello from Bob")) messageRow = r;
        // Falls back to the last row when the text was not found. In an empty table that gives 0 -
        // 1 = -1, which lookAtMenuOfRow() records as not reached.
        if (messageRow < 0 && table->model()) messageRow = table->model()->rowCount() - 1;
        lookAtMenuOfRow(table, messageRow, "a message's menu");
    } else {
        unreached("a message in the friend's chat");
    }
    ASSERT_TRUE(click(buttonNamed("Settings"))) << "the chat's settings button, named in English";
    // The button only starts the panel; isOpen() tells when it has opened.
    ASSERT_TRUE(waitUntil([&] { return visible<FMChatSettingViewController>([](auto* p) { return p->isOpen(); }); }, 5000));
    look("a friend's chat settings");
    escape();

    // Contacts: the list, its fixed rows, a friend's page.
    ASSERT_TRUE(click(main()->tabButton(JXMainViewController::ContactsTab)));
    FMFriendListViewController* contacts = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return (contacts = qobject_cast<FMFriendListViewController*>(main()->otherTabScreen())) != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return contacts->model() && contacts->model()->isListedFriend(bob.userId); }, 10000));
    look("contacts");
    for (const char* fixed : {"LOCAL_10001", "LOCAL_10004", "LOCAL_10003", "LOCAL_10005"}) {
        const QString key = QString::fromLatin1(fixed);
        // Looked up by key in each round, so the step depends neither on the wording of the row
        // nor on its place in the list.
        const int row = rowOfKey(contacts->listView(), key);
        if (row < 0) {
            unreached(QStringLiteral("the contacts' row %1").arg(key));
            continue;
        }
        clickRow(contacts->listView(), row);
        settle();
        look(QStringLiteral("contacts, %1").arg(key));
        if (key == QLatin1String("LOCAL_10004")) {
            // The tags page's "create" button: the tag editor.
            const QSet<QWidget*> before = windowsShown();
            if (!click(buttonNamed("Create"))) unreached("the tag editor");
            settle();
            look("the tag editor");
            escape();
            closeWindowsBut(before);
        }
    }
    ASSERT_TRUE(clickRow(contacts->listView(), rowOfKey(contacts->listView(), bob.userId)));
    settle();
    look("a friend's page");

    // Groups: the sections unfolded, a group's page.
    ASSERT_TRUE(click(main()->tabButton(JXMainViewController::GroupsTab)));
    FMGroupListViewController* groups = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return (groups = qobject_cast<FMGroupListViewController*>(main()->otherTabScreen())) != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return groups->model() && groups->model()->rowCount() > 0; }, 10000));
    look("groups");
    // Each pass unfolds one section and reads the rows again in the next, since the indexes shift.
    // Three passes open up to three sections; with fewer folded, the rest do nothing.
    for (int pass = 0; pass < 3; ++pass) {
        const auto rows = groups->model()->rows();
        for (int r = 0; r < rows.size(); ++r)
            if (rows.at(r).kind == FMGroupListRowValue::Header && rows.at(r).folded) {
                clickRow(groups->listView(), r);
                break;
            }
    }
    look("groups unfolded");
    int groupRow = -1;
    const auto rows = groups->model()->rows();
    for (int r = 0; r < rows.size(); ++r)
        if (rows.at(r).kind == FMGroupListRowValue::Group && rows.at(r).userId == room.jid) groupRow = r;
    if (groupRow >= 0) {
        clickRow(groups->listView(), groupRow);
        settle();
        look("a group's page");
    }

    // Favourites.
    ASSERT_TRUE(click(main()->tabButton(JXMainViewController::FavouritesTab)));
    settle();
    look("favourites");

    // The news flash from its conversation row: the cards, one unfolded, a
    // card's menu and the settings panel.
    ASSERT_TRUE(click(main()->tabButton(JXMainViewController::MessagesTab)));
    ASSERT_TRUE(clickRow(list()->listView(), rowOf("1300")));
    FMQuickMsgViewController* flash = nullptr;
    // Waits for the page and for its first row, since row 0 is read and clicked straight after.
    if (waitUntil([&] {
            flash = detailRoot<FMQuickMsgViewController>();
            return flash && flash->model()->rowCount() > 0;
        }, 10000)) {
        look("the news flash");
        FMListView* cards = flash->tableView();
        const QModelIndex first = cards->model()->index(0, 0);
        // The card's own rectangle within the row is worked out from its item, and the click goes
        // to the centre of that rather than of the whole row.
        const QRect card = FMQuickMsgCell::cardRect(cards->visualRect(first), flash->model()->valueAt(0).item);
        QTest::mouseClick(cards->viewport(), Qt::LeftButton, {}, card.center());
        settle();
        look("the news flash, a card unfolded");
        lookAtMenuOfRow(cards, 0, "a news card's menu");
        FMNavigationBar* bar = flash->navigationBar();
        if (bar && click(bar->rightButton())) {
            settle();
            look("the news flash's settings");
            QTest::mouseClick(cards->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
            settle();
        } else {
            unreached("the news flash's settings");
        }
    } else {
        unreached("the news flash");
    }

    // The creator accounts from their conversation row: the followed list,
    // an account's conversation in both input modes and its menu, its
    // profile and the account's articles.
    ASSERT_TRUE(clickRow(list()->listView(), rowOf("LOCAL_10005")));
    FMOfficialAccountsListViewController* followed = nullptr;
    // Complete once there is a row for each seeded account, all of which Alice follows. Looking
    // earlier would judge a list still being filled.
    if (waitUntil([&] {
            followed = detailRoot<FMOfficialAccountsListViewController>();
            return followed && followed->tableView()->model() &&
                   followed->tableView()->model()->rowCount() == official->accounts.size();
        }, 10000)) {
        look("the followed creator accounts");
        clickRow(followed->tableView(), 0);
    } else {
        unreached("the followed creator accounts");
    }
    FMOfficialAccountsViewController* account = nullptr;
    // `followed` is tested first, so a list that never came does not cost another ten seconds of
    // waiting for an account nobody clicked.
    if (followed && waitUntil([&] {
            account = detailRoot<FMOfficialAccountsViewController>();
            return account && account->tableView() && account->tableView()->model() &&
                   account->tableView()->model()->rowCount() > 0;
        }, 10000)) {
        settle();
        look("a creator account's conversation");
        auto* input = account->view()->findChild<FMOfficialAccountsInputView*>();
        // Entry 1 is clicked next, so at least two are needed.
        if (input && input->menuButtons().size() > 1) {
            // The entry with sub-entries opens their list.
            click(input->menuButtons().at(1));
            settle();
            look("a creator account's menu entries");
            pressEscapeOnPopups();
            escape();
        } else {
            unreached("a creator account's menu");
        }
        if (input && click(input->keyboardButton())) {
            settle();
            look("a creator account's conversation, typing");
            // Goes back from typing to the menu, leaving the input bar in the mode it was found
            // in.
            click(input->menuButton());
        } else {
            unreached("a creator account's keyboard");
        }
        FMNavigationBar* bar = account->navigationBar();
        // Taken before the profile opens, so that one call at the end closes both the profile and
        // the articles window opened from it.
        const QSet<QWidget*> before = windowsShown();
        FMOfficialAccountsInfoViewController* profile = nullptr;
        // The order matters: the bar must exist and the click must have been sent before it is
        // worth waiting for the profile. The predicate accepts anything, as the type alone
        // identifies it.
        if (bar && click(bar->rightButton()) && waitUntil([&] {
                profile = visible<FMOfficialAccountsInfoViewController>([](auto*) { return true; });
                return profile != nullptr;
            }, 10000)) {
            settle();
            look("a creator account's profile");
            if (click(profile->mainView()->historyButton())) {
                settle();
                if (!visible<FMOfficialAccountsHistoryWindow>([](auto*) { return true; }))
                    unreached("a creator account's articles");
                look("a creator account's articles");
            } else {
                unreached("a creator account's articles");
            }
        } else {
            unreached("a creator account's profile");
        }
        closeWindowsBut(before);
        escape();
    } else {
        unreached("a creator account's conversation");
    }

    // Back to the chats: the group's chat and its member grid.
    ASSERT_TRUE(click(main()->tabButton(JXMainViewController::MessagesTab)));
    ASSERT_TRUE(waitUntil([&] { return rowOf(room.jid) >= 0; }, 10000));
    ASSERT_TRUE(clickRow(list()->listView(), rowOf(room.jid)));
    ASSERT_TRUE(waitUntil([&] { return main()->openConversationId() == room.jid; }, 10000));
    look("a group's chat");
    ASSERT_TRUE(click(buttonNamed("Settings")));
    ASSERT_TRUE(waitUntil([&] { return visible<FMChatSettingViewController>([](auto* p) { return p->isOpen(); }); }, 5000));
    settle();
    look("a group's chat settings");
    for (const char* row : {"Group notice", "Group QR code"}) {
        // Looked for anew in each round, since the window opened by the row before may have closed
        // the panel. If so, the Settings button opens it again.
        FMChatSettingViewController* panel = visible<FMChatSettingViewController>([](auto* p) { return p->isOpen(); });
        if (!panel) {
            ASSERT_TRUE(click(buttonNamed("Settings")));
            // The result is not checked here: `panel` stays null if the wait runs out, and the
            // condition below then records the row as not reached.
            waitUntil([&] { return (panel = visible<FMChatSettingViewController>([](auto* p) { return p->isOpen(); })); },
                      5000);
        }
        const QSet<QWidget*> before = windowsShown();
        if (!panel || !clickRow(panel->grid(), rowOfText(panel->grid(), QString::fromLatin1(row)))) {
            unreached(QStringLiteral("the group settings' row \"%1\"").arg(QString::fromLatin1(row)));
            continue;
        }
        settle();
        // The click can land without opening anything, so the windows are compared with those
        // before it. The screen is looked at in either case.
        if ((windowsShown() - before).isEmpty())
            unreached(QStringLiteral("the window of the group settings' \"%1\"").arg(QString::fromLatin1(row)));
        look(QStringLiteral("after the group settings' \"%1\"").arg(QString::fromLatin1(row)));
        closeWindowsBut(before);
    }
    escape();

    // The own card beside the avatar.
    ASSERT_TRUE(click(main()->avatarView()));
    settle();
    look("the own card");
    {
        const QSet<QWidget*> before = windowsShown();
        // The card shows its buttons once it is in place.
        waitUntil([&] { return buttonNamed("QR code") != nullptr; });
        if (click(buttonNamed("QR code"))) {
            settle();
            if ((windowsShown() - before).isEmpty()) unreached("the own QR code window");
            look("the own QR code");
        } else {
            unreached("the own card's QR code");
        }
        closeWindowsBut(before);
    }
    escape();

    // The "more" menu, and the settings window from it.
    ASSERT_TRUE(click(main()->moreButton()));
    settle();
    look("the more menu");
    // This menu is sought as an item view with a "Settings" row, so its entry is clicked with
    // clickRow() and not through a QAction.
    QAbstractItemView* menu = visible<QAbstractItemView>([](QAbstractItemView* v) {
        return rowOfText(v, QStringLiteral("Settings")) >= 0 && v->window() != v->window()->parentWidget();
    });
    if (menu && clickRow(menu, rowOfText(menu, QStringLiteral("Settings")))) {
        settle();
        look("the settings window");
        if (click(buttonNamed("About us"))) look("the settings window, about");
        // The window is reached through a button known to be in it. The button is looked up again,
        // as the click before may have changed the page.
        if (QWidget* settings = buttonNamed("About us")) settings->window()->close();
        settle();
    }
    pressEscapeOnPopups();

    // The add menu over the list: a new group chat, finding friends.
    ASSERT_TRUE(click(main()->tabButton(JXMainViewController::MessagesTab)));
    // Choosing an entry closes the menu, so each round opens it again from the list's button.
    for (const char* entry : {"New group chat", "Add friend"}) {
        ASSERT_TRUE(click(buttonNamed("Add"))) << "the list's add button, named in English";
        settle();
        look("the add menu");
        QMenu* addMenu = visible<QMenu>([](QMenu*) { return true; });
        ASSERT_TRUE(addMenu) << "the add menu";
        QAction* action = nullptr;
        for (QAction* a : addMenu->actions())
            if (a->text() == QString::fromLatin1(entry)) action = a;
        ASSERT_TRUE(action) << entry;
        // An action has no widget to click, so the click goes to the menu at the centre of the
        // action's rectangle.
        QTest::mouseClick(addMenu, Qt::LeftButton, {}, addMenu->actionGeometry(action).center());
        settle();
        look(QStringLiteral("after \"%1\"").arg(QString::fromLatin1(entry)));
        // Closes what the entry opened, then any popup left, so the next round's click reaches the
        // add button.
        escape();
        pressEscapeOnPopups();
    }

    // The one verdict of the walk: the message counts the findings and lists them line by line,
    // steps not reached included.
    EXPECT_TRUE(findings.isEmpty()) << findings.size() << " texts not in English or cut:\n"
                                    << findings.join(QLatin1Char('\n')).toStdString();
}

// Before the sign-in: the password form, the QR code sign-in, the password
// reset and the registration, each reached by its button.
TEST_F(EnglishWalk, TheSignInScreensShowEnglishAndWholeLabels) {
    launch();
    // Nobody signs in here, so the walk starts when the login navigation exists and has a first
    // page to show.
    ASSERT_TRUE(waitUntil([&] { return app->loginNavigation() && app->loginNavigation()->topViewController(); }));
    settle();
    look("the sign-in form");

    // Finds a button by the text on it, unlike buttonNamed(). Spaces around the text are ignored,
    // so padding in a caption does not matter.
    const auto buttonWithText = [&](const QString& text) {
        return visible<QAbstractButton>([&](QAbstractButton* b) { return b->text().trimmed() == text; });
    };
    if (click(buttonNamed("Sign in with a QR code"))) {
        settle();
        look("the QR code sign-in");
        // The way back counts as a step of its own: without it the two links below would be looked
        // for on the wrong page.
        if (!click(buttonNamed("Password sign-in"))) unreached("the way back from the QR code sign-in");
        settle();
    } else {
        unreached("the QR code sign-in");
    }
    for (const char* link : {"Forgot password?", "Register now"}) {
        const QString text = QString::fromUtf8(link);
        if (!click(buttonWithText(text))) {
            unreached(QStringLiteral("the sign-in form's \"%1\"").arg(text));
            // With no click sent, the form is still in front and the next link can be tried.
            continue;
        }
        settle();
        look(QStringLiteral("after \"%1\"").arg(text));
        // Two ways back are tried: a button named "Back", and if there is none to click, one that
        // reads "Back to sign-in". The step is noted only when both are missing.
        if (!click(buttonNamed("Back")) && !click(buttonWithText("Back to sign-in")))
            unreached(QStringLiteral("the way back from \"%1\"").arg(text));
        settle();
    }

    EXPECT_TRUE(findings.isEmpty()) << findings.size() << " texts not in English or cut:\n"
                                    << findings.join(QLatin1Char('\n')).toStdString();
}
