// A friend's remark and description as the person edits them while answers
// come and go: a card refill during a save and an answer asked before it
// leave the saved remark, what is typed survives a change arriving
// meanwhile, a save without an answer keeps the editor (and the card's
// field) with the text and says why, and the friend's own description never
// becomes the note.
#include "ContactsFlowFixture.h"

#include "presentation/FMChatHistoryModel.h"
#include "presentation/FMChatViewModel.h"
#include "presentation/FMUserCard.h"
#include "support/InterfaceLanguage.h"
#include "ui/cards/FMUserInfoPanel.h"
#include "ui/chat/JXBaseChatCell.h"
#include "ui/chat/JXChatViewController.h"
#include "ui/kit/FMHUD.h"
#include "support/HistoryRow.h"

#include <QPointer>
#include <QSignalSpy>

#include <functional>

using namespace contactsflow;

namespace {

QString L(const char* key) { return JXConstant::sharedInstance()->LocalizedWithStr(QString::fromUtf8(key)); }

QString textIn(const char* language, const char* key) {
    quibtest::InterfaceLanguage scoped{QString::fromLatin1(language)};
    return L(key);
}

// The texts of the notices shown over a window.
QStringList noticesOver(QWidget* window) {
    QStringList out;
    for (FMHUD* hud : FMHUD::shownIn(window)) out << hud->text();
    return out;
}

// The texts of the notices shown over any window.
QStringList noticesShown() {
    QStringList out;
    for (QWidget* w : QApplication::topLevelWidgets()) out << noticesOver(w);
    return out;
}

// Replaces the text of a field as a person does: a click, select all, typing.
void retype(FMTextField* field, const QString& text) {
    click(field);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, text);
}

// Two ways a save gets no answer, each tried in one of the interface's languages.
struct NoAnswer {
    const char* name;
    const char* language;
    bool serverGone; // else the connection is dropped
    const char* remark;
};
const NoAnswer kNoAnswers[] = {{"the service gone", "en", true, "Bobby"}, {"the connection dropped", "zh", false, "Bob B."}};

class EditsFlow : public ContactsFlow {
protected:
    std::shared_ptr<FMUserModel> stored() const { return FDBModel::FDB_read<FMUserModel>(bob); }
    const quibtest::TestFriendsService::Relation* atServer() const { return friends->relation(me, bob); }

    void cutOff(const NoAnswer& c) {
        if (c.serverGone) api.stop();
        else api.dropConnections("friends/remark", true);
    }
    bool answerAgain(const NoAnswer& c) {
        if (c.serverGone) return api.resume();
        api.dropConnections("friends/remark", false);
        return true;
    }
};

} // namespace

// The card's remark: a refill that comes while the save is out shows the
// text being saved, and an answer asked before the save, coming after it,
// does not undo it, on the card or in the store. Closing the card then
// sends nothing more: one edit, one request.
TEST_F(EditsFlow, ARefillDuringTheSaveAndALateAnswerLeaveTheSavedRemark) {
    JXChatViewController* chat = bobsChatWithHisMessage("edits-1");
    ASSERT_TRUE(chat);

    struct Case {
        const char* name;
        bool answeredDuringTheSave; // else after it
        const char* remark;
    };
    for (const Case& c : {Case{"the answer comes during the save", true, "Bobby"},
                          Case{"the answer comes after the save", false, "Bob B."}}) {
        SCOPED_TRACE(c.name);
        const QString remark = QString::fromUtf8(c.remark);
        const qsizetype sentBefore = api.requestsFor("friends/remark").size();
        // The card asks "user/get" when it opens; its answer waits.
        api.holdReplies("user/get", true);
        FMUserInfoPanel* card = clickBobsAvatar(chat, "edits-1");
        ASSERT_TRUE(card);
        ASSERT_TRUE(waitUntil([&] { return api.heldReplies("user/get") == 1; }, 10000));
        api.holdReplies("user/get", false);
        FMTextField* field = card->mainView()->firstLabel;
        ASSERT_TRUE(waitUntil([&] { return !field->isReadOnly(); }));

        if (c.answeredDuringTheSave) api.holdReplies("friends/remark", true);
        retype(field, remark);
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return api.requestsFor("friends/remark").size() == sentBefore + 1; }, 10000));
        if (c.answeredDuringTheSave) {
            QSignalSpy refilled(card->model(), &FMUserCardModel::changed);
            ASSERT_EQ(api.releaseHeldReplies("user/get"), 1);
            ASSERT_TRUE(waitUntil([&] { return refilled.count() > 0; }, 10000)) << "the refill came";
            EXPECT_EQ(field->text(), remark) << "the field shows the remark being saved";
            api.holdReplies("friends/remark", false);
            ASSERT_EQ(api.releaseHeldReplies("friends/remark"), 1);
            ASSERT_TRUE(waitUntil([&] { return atServer()->remarkName == remark; }, 10000));
            ASSERT_TRUE(waitUntil([&] { return !card->model()->isSavingRemark(); }, 10000));
        } else {
            ASSERT_TRUE(waitUntil([&] { return atServer()->remarkName == remark; }, 10000));
            ASSERT_TRUE(waitUntil([&] { return !card->model()->isSavingRemark(); }, 10000));
            ASSERT_TRUE(waitUntil([&] { return stored()->remarkName == remark; }, 10000));
            // The answer asked before the save comes now, holding the old remark.
            QSignalSpy refilled(card->model(), &FMUserCardModel::changed);
            ASSERT_EQ(api.releaseHeldReplies("user/get"), 1);
            ASSERT_TRUE(waitUntil([&] { return refilled.count() > 0; }, 10000)) << "the late answer came";
        }
        EXPECT_EQ(field->text(), remark) << "on screen";
        EXPECT_EQ(stored()->remarkName, remark) << "in the store";

        // Escape ends the edit and closes the card: nothing more is sent.
        QTest::keyClick(card, Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return !card->isVisible(); }));
        ASSERT_TRUE(idle());
        EXPECT_EQ(api.requestsFor("friends/remark").size(), sentBefore + 1) << "one edit, one request";
        EXPECT_EQ(atServer()->remarkName, remark) << "at the service";
        EXPECT_EQ(stored()->remarkName, remark);
    }
}

// What is typed into the friend page's remark and into the editor survives
// a change of the friend arriving while typing (Bob's profile changed, his
// client tells Ann's with a 801, and the editor's own answer comes late);
// a field nobody typed into shows the change.
TEST_F(EditsFlow, WhatIsTypedSurvivesAChangeArrivingMeanwhile) {
    FMFriendInfoViewController* page = openFriendPage();
    ASSERT_TRUE(page);
    FMTextField* pageRemark = page->mainView()->remarkField;

    // The page: typing starts, Bob's change arrives, typing goes on.
    click(pageRemark);
    QTest::keyClicks(pageRemark, "Rob");
    logins->account(bob)->nickname = "Bob Builder";
    friends->setRelation(me, bob, 2).describe = "From work"; // Ann's other device
    postToMe(bob, "Bob", 801, "edits-801-a", QString());
    ASSERT_TRUE(waitUntil([&] { return page->mainView()->nickLabel->text() == "Bob Builder"; }, 10000))
        << "the change arrived";
    EXPECT_EQ(page->mainView()->desLabel->text(), "From work");
    EXPECT_EQ(pageRemark->text(), "Rob") << "while typing";
    QTest::keyClicks(pageRemark, "ert");
    EXPECT_EQ(pageRemark->text(), "Robert");
    QTest::keyClick(pageRemark, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return atServer()->remarkName == "Robert"; }, 10000));
    EXPECT_EQ(atServer()->describe, "From work") << "the note goes along as stored";

    // The editor: its own answer is held; typing starts at once.
    api.holdReplies("user/get", true);
    FMFriendInfoEditWindow* editor = openEditor(page);
    ASSERT_TRUE(editor);
    FMTextField* remark = editor->mainView()->remarkField;
    FMTextField* description = editor->mainView()->desField;
    retype(remark, "Ber");
    friends->setRelation(me, bob, 2).describe = "Climbs on Sundays"; // the other device again
    postToMe(bob, "Bob", 801, "edits-801-b", QString());
    ASSERT_TRUE(waitUntil([&] { return api.heldReplies("user/get") == 2; }, 10000)) << "the editor's and the 801's";
    api.holdReplies("user/get", false);
    api.releaseHeldReplies("user/get");
    ASSERT_TRUE(waitUntil([&] { return description->text() == "Climbs on Sundays"; }, 10000))
        << "the field nobody typed into shows the change";
    EXPECT_EQ(remark->text(), "Ber") << "what was typed stays";
    QTest::keyClicks(remark, "tie");
    EXPECT_EQ(remark->text(), "Bertie");
    QPointer<FMFriendInfoEditWindow> closing(editor);
    click(editor->mainView()->confirmButton);
    ASSERT_TRUE(waitUntil([&] { return atServer()->remarkName == "Bertie"; }, 10000));
    EXPECT_EQ(atServer()->describe, "Climbs on Sundays");
    EXPECT_TRUE(waitUntil([&] { return !closing || !closing->isVisible(); })) << "closed once accepted";
    EXPECT_TRUE(waitUntil([&] { return pageRemark->text() == "Bertie"; }));
}

// Confirming the editor without an answer (the service gone, the
// connection dropped) keeps the editor open with what was typed and says
// why over it, in the interface's language; confirming again once the
// service answers saves it and closes the editor.
TEST_F(EditsFlow, AnEditorSaveWithoutAnAnswerKeepsTheTextAndSaysWhy) {
    FMFriendInfoViewController* page = openFriendPage();
    ASSERT_TRUE(page);
    for (const NoAnswer& c : kNoAnswers) {
        SCOPED_TRACE(c.name);
        const QString expected = textIn(c.language, "无法连接服务器，请稍后重试");
        quibtest::InterfaceLanguage language{QString::fromLatin1(c.language)};
        FMFriendInfoEditWindow* editor = openEditor(page);
        ASSERT_TRUE(editor);
        ASSERT_TRUE(idle());
        const QString remark = QString::fromUtf8(c.remark);
        retype(editor->mainView()->remarkField, remark);
        retype(editor->mainView()->desField, "Climbs");
        cutOff(c);
        click(editor->mainView()->confirmButton);
        EXPECT_TRUE(waitUntil([&] { return noticesOver(editor).contains(expected); }, 20000))
            << "shown: " << noticesOver(editor).join(" | ").toStdString();
        EXPECT_TRUE(editor->isVisible()) << "the editor stays";
        EXPECT_EQ(editor->mainView()->remarkField->text(), remark) << "with what was typed";
        EXPECT_EQ(editor->mainView()->desField->text(), "Climbs");
        EXPECT_NE(atServer()->remarkName, remark);

        ASSERT_TRUE(answerAgain(c));
        ASSERT_TRUE(waitUntil([&] { return editor->mainView()->confirmButton->isEnabled(); }));
        QPointer<FMFriendInfoEditWindow> closing(editor);
        click(editor->mainView()->confirmButton);
        ASSERT_TRUE(waitUntil([&] { return atServer()->remarkName == remark; }, 10000));
        EXPECT_EQ(atServer()->describe, "Climbs");
        EXPECT_TRUE(waitUntil([&] { return !closing || !closing->isVisible(); })) << "closed once saved";
    }
}

// The card's remark saved without an answer (the service gone, the
// connection dropped) stays in the field, the card says why in the
// interface's language, and Return once the service answers saves it.
TEST_F(EditsFlow, ACardRemarkSavedWithoutAnAnswerStaysAndSaysWhy) {
    JXChatViewController* chat = bobsChatWithHisMessage("edits-1");
    ASSERT_TRUE(chat);
    for (const NoAnswer& c : kNoAnswers) {
        SCOPED_TRACE(c.name);
        const QString expected = textIn(c.language, "无法连接服务器，请稍后重试");
        quibtest::InterfaceLanguage language{QString::fromLatin1(c.language)};
        FMUserInfoPanel* card = clickBobsAvatar(chat, "edits-1");
        ASSERT_TRUE(card);
        ASSERT_TRUE(idle());
        FMTextField* field = card->mainView()->firstLabel;
        ASSERT_TRUE(waitUntil([&] { return !field->isReadOnly(); }));
        const QString remark = QString::fromUtf8(c.remark);
        retype(field, remark);
        cutOff(c);
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_TRUE(waitUntil([&] { return noticesShown().contains(expected); }, 20000))
            << "shown: " << noticesShown().join(" | ").toStdString();
        ASSERT_TRUE(waitUntil([&] { return !card->model()->isSavingRemark(); }, 20000));
        EXPECT_TRUE(card->isVisible()) << "the card stays";
        EXPECT_EQ(field->text(), remark) << "with what was typed";
        EXPECT_NE(atServer()->remarkName, remark);

        ASSERT_TRUE(answerAgain(c));
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return atServer()->remarkName == remark; }, 10000)) << "sent again, and taken";
        ASSERT_TRUE(waitUntil([&] { return stored()->remarkName == remark; }, 10000));
        EXPECT_EQ(field->text(), remark);
        QTest::keyClick(card, Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return !card->isVisible(); }));
    }
}

// Bob wrote a description of himself. The page shows it while Ann keeps no
// note of her own, yet none of the roads that save Ann's remark (the page,
// the editor, the card) sends it as her note, and the editor's description
// field is hers alone.
TEST_F(EditsFlow, TheFriendsOwnDescriptionNeverBecomesTheNote) {
    logins->account(bob)->profile.insert("description", "Loves jazz");
    postToMe(bob, "Bob", 1, "edits-1", "Hello Ann");
    FMFriendInfoViewController* page = openFriendPage();
    ASSERT_TRUE(page);
    EXPECT_TRUE(waitUntil([&] { return page->mainView()->desLabel->text() == "Loves jazz"; }, 10000))
        << "his own words, while Ann keeps no note";

    struct Road {
        const char* name;
        std::function<void(const QString&)> setRemark;
    };
    const Road roads[] = {
        {"the page",
         [&](const QString& text) {
             retype(page->mainView()->remarkField, text);
             QTest::keyClick(page->mainView()->remarkField, Qt::Key_Return);
         }},
        {"the editor",
         [&](const QString& text) {
             FMFriendInfoEditWindow* editor = openEditor(page);
             ASSERT_TRUE(editor);
             ASSERT_TRUE(idle());
             EXPECT_EQ(editor->mainView()->desField->text(), "") << "Ann's note field holds no words of Bob's";
             retype(editor->mainView()->remarkField, text);
             click(editor->mainView()->confirmButton);
         }},
        {"the card",
         [&](const QString& text) {
             JXChatViewController* chat = openBobsChat(page, "edits-1");
             ASSERT_TRUE(chat);
             FMUserInfoPanel* card = clickBobsAvatar(chat, "edits-1");
             ASSERT_TRUE(card);
             ASSERT_TRUE(idle());
             retype(card->mainView()->firstLabel, text);
             QTest::keyClick(card->mainView()->firstLabel, Qt::Key_Return);
         }},
    };
    int n = 0;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const QString remark = QStringLiteral("Bob %1").arg(++n);
        road.setRemark(remark);
        ASSERT_TRUE(waitUntil([&] { return atServer()->remarkName == remark; }, 10000));
        EXPECT_EQ(atServer()->describe, "") << "no note of Ann's";
        const auto sent = api.lastRequest("friends/remark");
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->param("describe"), "");
        ASSERT_TRUE(idle());
        EXPECT_NE(stored()->userDescription, "Loves jazz") << "nor in the store";
    }
    page = openFriendPage();
    ASSERT_TRUE(page);
    EXPECT_TRUE(waitUntil([&] {
        return page->mainView()->remarkField->text() == "Bob 3" && page->mainView()->desLabel->text() == "Loves jazz";
    }, 10000));
}
