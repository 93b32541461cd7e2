#pragma once

#include <QLabel>

class FMMainScreenModel;

// The line a main screen shows under its list while the IM link is not
// online: what FMMainScreenModel::linkNotice says, in the interface's
// language, on the soft warning colour; hidden while online. Both main
// screens show it the same way, at the list's bottom, so no row moves when
// it comes and goes.
class FMLinkNoticeLine : public QLabel {
    Q_OBJECT
public:
    explicit FMLinkNoticeLine(FMMainScreenModel* screen, QWidget* parent = nullptr);

    // A column `width` wide holding `list` with this line at its bottom.
    QWidget* columnUnder(QWidget* list, int width);

private:
    void showNotice(const QString& key);
};
