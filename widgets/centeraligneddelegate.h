#pragma once

#include <QStyledItemDelegate>

// Draws list entries centred, in the font the list is given.
class CenterAlignedDelegate : public QStyledItemDelegate
{
public:
    explicit CenterAlignedDelegate(QObject *parent = nullptr);
    ~CenterAlignedDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

private:
    Q_DISABLE_COPY_MOVE(CenterAlignedDelegate)
};
