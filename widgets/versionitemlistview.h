#pragma once

#include <QListView>

// The open list of the version chooser, one column that never scrolls
// sideways: a name too long for the list is drawn elided within it rather
// than being a reason to widen the list or to scroll. Its entries are drawn
// in the list's own font, which the style sheet sizes.
class VersionItemListView : public QListView
{
    Q_OBJECT

public:
    explicit VersionItemListView(QWidget *parent = nullptr);
    ~VersionItemListView() override;

    QRect visualRect(const QModelIndex &index) const override;

protected:
    void updateGeometries() override;
    QStyleOptionViewItem viewOptions() const override;

private:
    Q_DISABLE_COPY_MOVE(VersionItemListView)
};
