/*
 * Shows a friend's page and the editor opened from it for remark, description, phone number and
 * tags. The view classes only build widgets; the controller and the editor window connect them to
 * a model of their own and refill them when it reports a change. A refill skips a text field whose
 * modified flag is set, so typed text survives it. Tags come from the session's tag store instead
 * and are read again on a tag notice. In both classes the views must exist before bindActions(),
 * which uses them directly.
 */
#include "ui/cards/FMFriendInfoViewController.h"

#include "api/FMFriendAPIs.h"
#include "api/FMFriendTagManager.h"
#include "foundation/FMChanges.h"
#include "presentation/FMUserCard.h"
#include "session/FMAccountSession.h"
#include "ui/cards/FMFriendTagViews.h"
#include "ui/kit/FMButton.h"
#include "ui/kit/FMCardParts.h"
#include "ui/kit/FMImagePreview.h"
#include "ui/kit/FMImageView.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMNavigationController.h"
#include "ui/kit/FMTextField.h"
#include "ui/kit/ProfilePhotoView.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

using FMTheme::Color;
using FMTheme::Font;

// --- page view ------------------------------------------------------------------------------

void FMFriendInfoView::initSubViews() {
    FMView::initSubViews();
    setBackgroundColor(FMTheme::color(Color::Background));
    setFocusPolicy(Qt::ClickFocus); // a click beside the remark ends its edit

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(50, 50, 50, 50);
    column->setSpacing(0);

    const auto header = FMCardParts::personHeader(FMTheme::font(Font::Heading), Font::Large, 15, 60);
    nickLabel = header.nick;
    sexImgView = header.sex;
    desLabel = header.line;
    headImgView = header.avatar;
    // The header's widgets join the page through this layout; the four pointers kept above are for
    // filling them later.
    column->addLayout(header.layout);
    column->addSpacing(40);
    column->addWidget(FMCardParts::line());
    column->addSpacing(40);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(30);
    grid->setVerticalSpacing(15);
    // This caption is kept in a member because setStyle() hides it; the captions of the other two
    // rows stay and are not stored.
    remarkTipsLabel = FMCardParts::label(FMKit::localized(QStringLiteral("备注名")), Font::Medium, Color::SecondaryText);
    remarkField = new FMTextField;
    remarkField->setFont(FMTheme::font(Font::Medium));
    remarkField->setTextColor(FMTheme::color(Color::Text));
    remarkField->setPlaceholderText(FMKit::localized(QStringLiteral("点击设置备注")));
    remarkField->setFrame(false);
    userIDLabel = FMCardParts::label({}, Font::Medium, Color::Text);
    // Lets the person mark the account with the mouse and copy it.
    userIDLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    cityLabel = FMCardParts::label({}, Font::Medium, Color::Text);
    editButton = new FMButton;
    editButton->setImage(FMCardParts::image(QStringLiteral("icon_button_edit")));
    editButton->setImageSize(QSizeF(16, 16));
    editButton->setFixedSize(24, 24);
    // The button shows just an icon, so this name is what a screen reader can announce; the
    // tooltip reuses it.
    editButton->setAccessibleName(FMKit::localized(QStringLiteral("设置备注和标签")));
    editButton->setToolTip(editButton->accessibleName());
    grid->addWidget(remarkTipsLabel, 0, 0);
    grid->addWidget(remarkField, 0, 1);
    grid->addWidget(editButton, 0, 2);
    grid->addWidget(FMCardParts::label(FMKit::localized(QStringLiteral("奎布号")), Font::Medium, Color::SecondaryText), 1, 0);
    grid->addWidget(userIDLabel, 1, 1);
    grid->addWidget(FMCardParts::label(FMKit::localized(QStringLiteral("地 区")), Font::Medium, Color::SecondaryText), 2, 0);
    grid->addWidget(cityLabel, 2, 1);
    // The value column takes the spare width, which holds the edit button at the right edge.
    grid->setColumnStretch(1, 1);
    // The remark row keeps its place when hidden.
    grid->setRowMinimumHeight(0, remarkField->sizeHint().height());
    column->addLayout(grid);
    column->addSpacing(25);
    column->addWidget(FMCardParts::line());
    column->addSpacing(50);
    chatButton = FMCardParts::accentButton(FMKit::localized(QStringLiteral("发消息")));
    column->addWidget(chatButton, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

void FMFriendInfoView::setStyle(int style) {
    // Values other than 1 are ignored. Caption, field and button go together, as the button edits
    // the same remark.
    if (style != 1) return; // nothing shows the row again
    remarkTipsLabel->hide();
    remarkField->hide();
    editButton->hide();
}

// --- page -----------------------------------------------------------------------------------

FMFriendInfoViewController::FMFriendInfoViewController(const FMUserModel& user, QObject* parent)
    : FMViewController(parent), m_model(new FMFriendPageModel(this)) {
    // Set before the model's signals are connected, so a change reported here reaches no slot of
    // this page; viewInitSubViews() does the first fill instead.
    m_model->setUser(user);
}

FMFriendInfoViewController::~FMFriendInfoViewController() {
    // The base deletes the view after this page is gone, taking the focus
    // from the remark field then: that end of the edit saves nothing.
    disconnect(m_remarkEdited);
}

void FMFriendInfoViewController::viewInitSubViews() {
    FMViewController::viewInitSubViews();
    m_view = FMView::make<FMFriendInfoView>();
    baseView()->addSubview(m_view);
    // The changed signal is connected only in bindActions(), so the first contents are fetched by
    // hand.
    requestDataSource();
}

void FMFriendInfoViewController::bindActions() {
    FMViewController::bindActions();
    connect(m_model, &FMFriendPageModel::changed, this, [this] { requestDataSource(); });
    // No longer a friend: the page goes with the contact's row (an editor
    // open on it stays, with what was typed).
    connect(m_model, &FMFriendPageModel::userRemoved, this, [this] {
        if (FMNavigationController* stack = navigationController()) stack->popAllViewControllerAnimated(true);
    });
    connect(m_view->chatButton, &FMButton::clicked, m_model, &FMFriendPageModel::startChat);
    connect(m_view->editButton, &FMButton::clicked, this, &FMFriendInfoViewController::showEditWindow);
    // Both Return and loss of focus end an edit. The connection is stored so that the destructor
    // can cut this one alone.
    m_remarkEdited = connect(m_view->remarkField, &QLineEdit::editingFinished, this, [this] {
        // Handed over: from here on the page shows it as the remark being saved.
        m_view->remarkField->setModified(false);
        // The flag is cleared first: if the commit reports a change at once, requestDataSource()
        // would otherwise take the field for one still being typed in and skip it.
        m_model->commitRemark(m_view->remarkField->text());
    });
    // The handler is stored in the avatar view and grabs that same view; the guarded pointer keeps
    // it from touching a view that has gone.
    QPointer<ProfilePhotoView> avatar(m_view->headImgView);
    m_view->headImgView->didClickAction = [avatar](const QString& id) {
        // Without an id there is no picture address to build, so a click does nothing.
        if (id.isEmpty()) return;
        auto* preview = FMWindow::make<FMImagePreview>();
        // The picture drawn on the page stands in until (or unless) the
        // large one arrives: no empty window for a user without a picture.
        if (avatar) preview->setPlaceholder(avatar->grab().scaled(300, 300, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        preview->setUrl(ProfilePhotoView::getUserHeadImgUrlStringWithUserID(id, false));
        preview->showWindow();
    };
}

void FMFriendInfoViewController::showEditWindow() {
    // Nothing to edit without a user, and none for a person whose page has no remark row. The
    // second test repeats the hidden button's rule for direct calls.
    if (m_model->user().userId.isEmpty() || !m_model->fields().showsRemark) return;
    // One editor at a time, made anew for each opening; it goes when it closes.
    if (m_editor) m_editor->closePanel();
    // No parent is passed, so the delete-on-close attribute set next is what frees the window.
    m_editor = new FMFriendInfoEditWindow(session(), m_model->user());
    m_editor->setAttribute(Qt::WA_DeleteOnClose, true);
    m_editor->showPanel();
}

// Refills the whole page from the model, once at building and then on each change it reports. It
// may run before the view exists and then does nothing.
void FMFriendInfoViewController::requestDataSource() {
    if (!m_view) return;
    const auto f = m_model->fields();
    if (!f.showsRemark) m_view->setStyle(1);
    FMCardParts::setPlain(m_view->nickLabel, f.nickname);
    // An empty name sets a null picture, which also clears the symbol left by an earlier fill.
    m_view->sexImgView->setImage(f.sexImage.isEmpty() ? QPixmap() : FMCardParts::image(f.sexImage));
    FMCardParts::setPlain(m_view->desLabel, f.description);
    // The cached avatar is fetched anew once per user shown.
    const QString id = m_model->user().userId;
    // The property remembers on the widget whose picture was last renewed, so repeated refills for
    // one user leave the cache alone. An unset property reads as an empty string, so an empty id
    // skips the removal too.
    if (m_view->headImgView->property("fmAvatarRefreshedFor").toString() != id) {
        m_view->headImgView->setProperty("fmAvatarRefreshedFor", id);
        ProfilePhotoView::removeCacheWithUserId(id, false);
    }
    // Comes after the cache entry is dropped; the other way round the view could still take the
    // old picture.
    m_view->headImgView->setUserObj(m_model->user());
    // What the person is typing stays: a refill never undoes it.
    if (!m_view->remarkField->isModified()) m_view->remarkField->setStringValue(f.remark);
    FMCardParts::setPlain(m_view->userIDLabel, f.account);
    FMCardParts::setPlain(m_view->cityLabel, f.area);
}

// --- editor form ----------------------------------------------------------------------------

namespace {

// A caption over a one-line box holding `field`.
void addFieldRow(QVBoxLayout* column, const QString& captionKey, QWidget* field) {
    // Adds caption, gap, box and closing gap in this order, so the calls to this function fix the
    // order of the form from top to bottom.
    column->addWidget(FMCardParts::label(FMKit::localized(captionKey), Font::Medium, Color::SecondaryText));
    column->addSpacing(10);
    auto* box = new QFrame;
    box->setFrameShape(QFrame::StyledPanel);
    box->setMinimumHeight(30);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(5, 2, 5, 2);
    // The field may be a compound widget, as with the tags, where it is a label and a button in
    // one row.
    row->addWidget(field);
    column->addWidget(box);
    column->addSpacing(20);
}

// Gives the form's inputs one look. The frame is off because addFieldRow() draws the box around
// them.
FMTextField* formField(const QString& placeholderKey) {
    auto* f = new FMTextField;
    f->setFont(FMTheme::font(Font::Large));
    f->setTextColor(FMTheme::color(Color::Text));
    f->setFrame(false);
    f->setPlaceholderText(FMKit::localized(placeholderKey));
    return f;
}

} // namespace

void FMFriendInfoEditView::initSubViews() {
    FMView::initSubViews();
    setBackgroundColor(FMTheme::color(Color::Background));
    setCornerRadius(5);
    setFixedWidth(400);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 10);
    column->setSpacing(0);

    auto* title = new QHBoxLayout;
    // The left margin of 50 balances the right side, 15 plus the 20 wide button and the gap before
    // it, so the centred title sits near the middle of the panel.
    title->setContentsMargins(50, 15, 15, 15);
    auto* titleLabel = FMCardParts::label(FMKit::localized(QStringLiteral("设置备注和标签")), Font::Large, Color::Text, true);
    titleLabel->setAlignment(Qt::AlignCenter);
    closeButton = new FMButton;
    closeButton->setImage(FMCardParts::image(QStringLiteral("friend_list_tag_del")));
    closeButton->setImageSize(QSizeF(15, 15));
    closeButton->setFixedSize(20, 20);
    closeButton->setAccessibleName(FMKit::localized(QStringLiteral("关闭")));
    title->addWidget(titleLabel, 1);
    title->addWidget(closeButton);
    column->addLayout(title);
    column->addWidget(FMCardParts::line());
    column->addSpacing(25);

    auto* form = new QVBoxLayout;
    form->setContentsMargins(15, 0, 15, 0);
    form->setSpacing(0);
    remarkField = formField(QStringLiteral("请输入备注"));
    // The limit applies to the remark alone; description and phone number get none here.
    remarkField->setMaxLenght(16);
    desField = formField(QStringLiteral("请输入描述"));
    // A label, not an input: tags are changed in the window behind tagButton and only shown here.
    // Word wrap lets a long list grow downwards within the fixed width.
    tagField = FMCardParts::label({}, Font::Large, Color::Text);
    tagField->setWordWrap(true);
    phoneField = formField(QStringLiteral("请输入手机号码"));
    addFieldRow(form, QStringLiteral("备注名"), remarkField);
    addFieldRow(form, QStringLiteral("描述"), desField);
    tagButton = new FMButton;
    tagButton->setImage(FMCardParts::image(QStringLiteral("friend_list_tag_add")));
    tagButton->setImageSize(QSizeF(15, 15));
    tagButton->setFixedSize(20, 20);
    tagButton->setAccessibleName(FMKit::localized(QStringLiteral("设置标签")));
    tagButton->setToolTip(tagButton->accessibleName());
    // Joins label and button into one widget, because addFieldRow() takes a single field.
    auto* tagRow = new QWidget;
    auto* tagLine = new QHBoxLayout(tagRow);
    tagLine->setContentsMargins(0, 0, 0, 0);
    tagLine->addWidget(tagField, 1);
    tagLine->addWidget(tagButton);
    addFieldRow(form, QStringLiteral("标签"), tagRow);
    addFieldRow(form, QStringLiteral("手机号码"), phoneField);
    // The rows were added while the form belonged to no widget; joining the column is what makes
    // them children of this view.
    column->addLayout(form);
    column->addSpacing(5);
    column->addWidget(FMCardParts::line());
    column->addSpacing(10);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(20, 0, 20, 0);
    buttons->addStretch(1);
    cancelButton = FMCardParts::plainButton(FMKit::localized(QStringLiteral("取 消")), 70, 35);
    confirmButton = FMCardParts::accentButton(FMKit::localized(QStringLiteral("确 定")), 70, 35);
    buttons->addWidget(cancelButton);
    buttons->addSpacing(10);
    buttons->addWidget(confirmButton);
    column->addLayout(buttons);
}

// --- editor ---------------------------------------------------------------------------------

FMFriendInfoEditWindow::FMFriendInfoEditWindow(FMAccountSession* session, const FMUserModel& user, QWidget* parent)
    : FMPanel(parent), m_model(new FMFriendEditorModel(this)) {
    setSession(session);
    m_model->setUser(user);
    isCloseInResignKey = true;
}

void FMFriendInfoEditWindow::initSubViews() {
    FMPanel::initSubViews();
    m_view = FMView::make<FMFriendInfoEditView>();
    // The view's fixed width of 400 reaches the panel through this layout, which adds no margins
    // of its own.
    auto* fill = new QVBoxLayout(contentView());
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(m_view);
}

void FMFriendInfoEditWindow::bindActions() {
    FMPanel::bindActions();
    // Close and cancel both drop what was typed, without asking the model to save.
    connect(m_view->closeButton, &FMButton::clicked, this, &FMPanel::closePanel);
    connect(m_view->cancelButton, &FMButton::clicked, this, &FMPanel::closePanel);
    connect(m_view->confirmButton, &FMButton::clicked, this, [this] { save(); });
    connect(m_view->tagButton, &FMButton::clicked, this, [this] { pushEditTagView(); });
    connect(m_model, &FMFriendEditorModel::changed, this, [this] { updateDataSource(); });
    connect(m_model, &FMFriendEditorModel::saveEnded, this, [this](bool accepted) {
        // Undoes the lock set in save(), whatever the outcome, so that a refused form can be sent
        // again.
        m_view->confirmButton->setEnabled(true);
        // Refused or unanswered (its endpoint has said why): the form stays
        // with what was typed, to be confirmed again.
        if (accepted) closePanel();
    });
    // Tag changes do not pass through the editor's model, so this is how edits made in the tag
    // window reach the form while it is open.
    FMChangeHub::shared().tags().subscribe(this, [this](const FMTagUpdate&) { updateTagList(); });
    updateDataSource();
}

void FMFriendInfoEditWindow::showPanel() {
    // Builds and wires the form before the base class shows it; updateDataSource() would return
    // early without a view.
    setUp();
    FMPanel::showPanel();
    updateDataSource();
    // Changes this brings come back through the changed signal, by which time the person may be
    // typing; modified fields are left alone.
    m_model->refresh();
    if (const auto tags = session() ? session()->friendTags() : nullptr) {
        auto api = std::make_shared<FMTagListAPI>();
        api->reportsWaiting = false;
        // The answer may come after the panel has closed and been deleted, so the callback checks
        // a guarded pointer. A failed request leaves the tags already shown.
        QPointer<FMFriendInfoEditWindow> self(this);
        api->completion = [self](const FMAPIResult& result) {
            if (!result.isSuccess()) return;
            if (self) self->updateTagList();
        };
        api->request()();
    }
}

int FMFriendInfoEditWindow::save() {
    // Hands over the three texts as they stand and gets a count back. With 0 the panel closes at
    // once; with 2, say, the confirm button stays off until saveEnded arrives. The caller receives
    // the same count.
    const int sent = m_model->save(m_view->remarkField->text(), m_view->desField->text(), m_view->phoneField->text());
    // Nothing changed: nothing to wait for. Else one save at a time; the
    // panel closes once the server has accepted it.
    if (sent == 0) closePanel();
    else m_view->confirmButton->setEnabled(false);
    return sent;
}

FMEditTagWindow* FMFriendInfoEditWindow::pushEditTagView() {
    // One tag window at a time. Hiding the old one still matches m_editTagObject, so the form
    // comes forward briefly before the new window opens.
    if (m_editTag) m_editTag->closeWindow();
    const auto tags = session() ? session()->friendTags() : nullptr;
    m_editTag = FMWindow::make<FMEditTagWindow>(m_model->user().userId, tags);
    m_editTag->setSession(session());
    // Kept only to compare addresses in eventFilter() and not to be dereferenced, since it can
    // outlast the window. It has to be renewed with each new tag window.
    m_editTagObject = m_editTag.data();
    // Installed before the window is shown, so that its hiding cannot be missed.
    m_editTag->installEventFilter(this);
    m_editTag->showWindow();
    return m_editTag;
}

// False before the first opening as well as after the window has gone or been hidden.
bool FMFriendInfoEditWindow::isShowEditTag() const { return m_editTag && m_editTag->isVisible(); }

bool FMFriendInfoEditWindow::eventFilter(QObject* watched, QEvent* event) {
    // Compared as an object: the filter also sees events while the tag
    // window is being destroyed, when it is no FMEditTagWindow any more.
    if (event->type() == QEvent::Hide && watched == m_editTagObject) {
        // Back to the form, where the person was typing.
        if (isVisible()) {
            // Reached only while the form itself is still on screen, so closing the tag window
            // does not bring back a form that is hidden.
            raise();
            activateWindow();
        }
    }
    // The event is only observed and then passed on, so the tag window still handles its own
    // hiding.
    return FMPanel::eventFilter(watched, event);
}

void FMFriendInfoEditWindow::updateDataSource() {
    if (!m_view) return;
    const FMUserModel& user = m_model->user();
    // A field the person has typed into keeps what was typed.
    const auto fill = [](FMTextField* field, const QString& text) {
        // Decided field by field: with a new description typed and the rest untouched, a refill
        // renews remark and phone number and leaves the description.
        if (!field->isModified()) field->setStringValue(text);
    };
    fill(m_view->remarkField, user.remarkName);
    fill(m_view->desField, user.userDescription);
    fill(m_view->phoneField, user.telephone);
    // Always refreshed, as the tag label cannot be typed into and so holds nothing to protect.
    updateTagList();
}

// Looks up the names in the local tag list by the user's id, so it needs no request. Called from
// the fill, from tag notices and after the tag list has been fetched.
void FMFriendInfoEditWindow::updateTagList() {
    if (!m_view) return;
    const auto tags = session() ? session()->friendTags() : nullptr;
    // Without a session or a tag store the line is emptied. Tag names are typed by people, hence
    // plain text.
    FMCardParts::setPlain(m_view->tagField,
                          tags ? FMUserCardRules::tagNames(tags->getFriendTagListFromSQL(), m_model->user().userId)
                               : QString());
}
