/*
 * Paints through the stock delegate with a centred copy of the const option; an item's own text
 * alignment role would still take precedence there.
 */
#include "widgets/centeraligneddelegate.h"

CenterAlignedDelegate::CenterAlignedDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{ }

CenterAlignedDelegate::~CenterAlignedDelegate() = default;

void CenterAlignedDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const
{
    QStyleOptionViewItem centred(option);
    centred.displayAlignment = Qt::AlignCenter;
    QStyledItemDelegate::paint(painter, centred, index);
}
