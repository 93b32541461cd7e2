#pragma once

#include "presentation/FMMentionList.h"
#include "ui/kit/FMRowKind.h"
#include "ui/kit/FMView.h"

class FMListView;

// One row of the mention list: avatar and name, the highlighted row in the
// accent colour.
class FMMentionRowKind : public FMRowKind {
public:
    QSize naturalSize() const override { return {120, FMMentionListModel::kRowHeight}; }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QString avatarId(const QModelIndex& index) const override;
    static QColor highlightColor() { return QColor(72, 84, 223); }
};

// The mention list floating over the chat beside the "@": a painted list of
// the candidates that never takes the keyboard (typing goes on in the
// input); Up, Down and Enter come from the input through the popover.
class FMMentionListViewController : public FMView {
    Q_OBJECT
public:
    explicit FMMentionListViewController(FMMentionListModel* model, QWidget* parent = nullptr);

    FMListView* listView() const { return m_list; }
    // Sized to the model's rows and width, its bottom-left at `anchor`
    // (parent coordinates), kept inside the parent.
    void showAt(QPoint anchor);

protected:
    void initSubViews() override;
    void bindActions() override;

private:
    FMMentionListModel* m_model;
    FMListView* m_list = nullptr;
};
