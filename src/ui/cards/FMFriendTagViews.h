#pragma once

#include "foundation/FMSubject.h"
#include "presentation/FMFriendTags.h"
#include "ui/kit/FMView.h"
#include "ui/kit/FMWindow.h"
#include "ui/pickers/FMFriendPickerViews.h"

#include <QPointer>

#include <memory>

class FMAccountSession;
class FMButton;
class FMLabel;
class FMFriendTagManager;
class FMFriendTagModel;
class FMLabel;
class FMListView;
class FMTextField;
class FMUserInfoPanel;

// The create-or-rename dialog over the key window: one name field. The
// confirm button waits, disabled, for the request; only a success closes
// the dialog (a refusal leaves it open with the typed name).
class FMAddFriendTagViewController : public QObject {
    Q_OBJECT
public:
    FMAddFriendTagViewController(QWidget* host, std::shared_ptr<FMFriendTagManager> tags);
    ~FMAddFriendTagViewController() override;

    // Shows for a tag to rename, or for a new tag (null).
    void present(const std::shared_ptr<FMFriendTagModel>& tag);
    void dismissVC();
    void confirm();
    bool isPresented() const;

    FMLabel* titleLabel = nullptr;
    FMTextField* tagTextField = nullptr;
    FMButton* confirmButton = nullptr;
    FMButton* cancelButton = nullptr;
    FMButton* closeButton = nullptr;
    FMPickerOverlay* overlay() const { return m_overlay; }

private:
    QPointer<FMPickerOverlay> m_overlay;
    std::shared_ptr<FMFriendTagManager> m_tags;
    std::shared_ptr<FMFriendTagModel> m_tag;
    FMSubscription m_added;
    FMSubscription m_renamed;
};

// The friend tags page: every tag with its member count, folded at first;
// an unfolded tag lists its stored members. Tags are created, renamed,
// deleted (context menu, no question) and members removed through the tag
// manager; the rows change only when the refetched list arrives.
class FMFriendTagViewController : public FMViewController {
    Q_OBJECT
public:
    explicit FMFriendTagViewController(QObject* parent = nullptr);
    ~FMFriendTagViewController() override;

    FMFriendTagsModel* model() const { return m_model; }
    FMListView* listView() const { return m_list; }
    FMAddFriendTagViewController* addTagVC() const { return m_addTag; }

    void requestDataSource();
    // A click on a row: a tag folds or unfolds, a member shows the card.
    void clickRow(int row);
    void showEditTagVC(const std::shared_ptr<FMFriendTagModel>& tag);
    void removeMemberAtRow(int row);
    // The context menu of a row: "删除" on a tag row, nothing elsewhere.
    QStringList menuTitles(int row) const;
    void deleteTagAtRow(int row);

    // Where a tag row's edit button and a member row's remove button sit.
    static QRect editButtonRect(const QRect& row, const QString& title);
    static QRect removeButtonRect(const QRect& row);

    void viewWillAppear() override;
    void viewDidAppear() override;
    void viewDidDisappear() override;

protected:
    void viewInitSubViews() override;
    void bindActions() override;

private:
    std::shared_ptr<FMFriendTagManager> tags() const;
    void showEmptyState();

    FMFriendTagsModel* m_model = nullptr;
    FMListView* m_list = nullptr;
    FMAddFriendTagViewController* m_addTag = nullptr;
    QPointer<FMUserInfoPanel> m_card;
};

// One tag of the tags-of-a-friend window.
struct FMTagChip {
    QString groupId;
    QString name;
    bool operator==(const FMTagChip&) const = default;
};
Q_DECLARE_METATYPE(FMTagChip)

// The tags of one friend: the friend's tags above, the others below; a
// click moves a tag across (only here), "确 定" sends the friend's tag ids.
// Return in the field creates a tag.
class FMEditTagWindow : public FMWindow {
    Q_OBJECT
public:
    FMEditTagWindow(const QString& userId, std::shared_ptr<FMFriendTagManager> tags);

    void requestDataSource();
    void clickSelected(int index);
    void clickOther(int index);
    void confirm();
    void addTagFromField();

    FMTextField* addTagField = nullptr;
    FMListView* selectList = nullptr;
    FMListView* otherList = nullptr;
    FMButton* confirmButton = nullptr;
    FMButton* cancelButton = nullptr;
    FMButton* closeButton = nullptr;
    const FMFriendTagsOfFriend& working() const { return m_working; }

protected:
    void initSubViews() override;
    void bindActions() override;

private:
    void updateDataSource();
    QString m_userId;
    QString m_remark; // the stored remark at opening
    std::shared_ptr<FMFriendTagManager> m_tags;
    FMFriendTagsOfFriend m_working;
    FMRowListModel<FMTagChip>* m_selectModel = nullptr;
    FMRowListModel<FMTagChip>* m_otherModel = nullptr;
    FMSubscription m_subscriptions[3];
};

namespace FMFriendTagViews {
void registerKinds();
}
