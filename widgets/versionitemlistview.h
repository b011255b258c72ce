#pragma once

#include <QListView>

class QComboBox;

// The open list of the version chooser, one column that never scrolls
// sideways: a name too long for the list is drawn elided within it rather
// than being a reason to widen the list or to scroll.
class VersionItemListView : public QListView
{
    Q_OBJECT

public:
    explicit VersionItemListView(QComboBox *combo, QWidget *parent = nullptr);
    ~VersionItemListView() override;

    QRect visualRect(const QModelIndex &index) const override;

protected:
    void updateGeometries() override;
    QStyleOptionViewItem viewOptions() const override;

private:
    Q_DISABLE_COPY_MOVE(VersionItemListView)

    QComboBox *m_combo;
};
