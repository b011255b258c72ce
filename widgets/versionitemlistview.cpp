#include "widgets/versionitemlistview.h"

#include <QComboBox>
#include <QScrollBar>

VersionItemListView::VersionItemListView(QComboBox *combo, QWidget *parent)
    : QListView(parent)
    , m_combo(combo)
{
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
    // As a combo box's own list: its font, and whole rows highlighted.
    QStyleOptionViewItem option = QListView::viewOptions();
    option.showDecorationSelected = true;
    option.font = m_combo->font();
    return option;
}
