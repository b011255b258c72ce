#pragma once

#include <QStyledItemDelegate>

// Draws list entries centred, in a 10 pt font.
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
