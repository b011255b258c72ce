#include "widgets/versionitemlistview.h"

#include <QScrollBar>

VersionItemListView::VersionItemListView(QWidget *parent)
    : QListView(parent)
{
    // The name the style sheet dresses the list by.
    setObjectName(QStringLiteral("versionItemListView"));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

VersionItemListView::~VersionItemListView() = default;

QRect VersionItemListView::visualRect(const QModelIndex &index) const
{
    // A row ends at the list's right edge, whatever its text would need.
    QRect rect = QListView::visualRect(index);
    if (rect.right() > viewport()->rect().right())
        rect.setRight(viewport()->rect().right());
    return rect;
}

void VersionItemListView::updateGeometries()
{
    QListView::updateGeometries();
    horizontalScrollBar()->setRange(0, 0);
}

QStyleOptionViewItem VersionItemListView::viewOptions() const
{
    // As a combo box's own list: whole rows highlighted.
    QStyleOptionViewItem option = QListView::viewOptions();
    option.showDecorationSelected = true;
    return option;
}
