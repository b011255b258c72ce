#include "widgets/customcombobox.h"

#include "widgets/centeraligneddelegate.h"
#include "widgets/clickablelineedit.h"

#include <QAbstractItemView>

CustomComboBox::CustomComboBox(QWidget *parent)
    : QComboBox(parent)
{
    view()->setObjectName(QStringLiteral("versionItemListView"));
    // QComboBox does not delete the delegate it is given: it lives as our child.
    setItemDelegate(new CenterAlignedDelegate(this));
    view()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto *face = new ClickableLineEdit(this);
    setLineEdit(face);
    setEditable(true);
    face->setReadOnly(true);
    face->setAlignment(Qt::AlignCenter);

    connect(face, &ClickableLineEdit::clicked, this, &CustomComboBox::showPopupMe);
}

CustomComboBox::~CustomComboBox() = default;

void CustomComboBox::showPopupMe()
{
    QAbstractItemView *list = view();
    const int rows = model()->rowCount(rootModelIndex());

    int width = 40;
    int height = 0;
    if (rows > 0) {
        width = list->sizeHintForColumn(0) + 40;
        for (int row = 0; row < rows; ++row)
            height += list->sizeHintForRow(row);
    }
    list->setMinimumWidth(width);
    list->setMinimumHeight(height);

    setFocus(Qt::OtherFocusReason);
    QComboBox::showPopup();
}

void CustomComboBox::mouseReleaseEvent(QMouseEvent *event)
{
    Q_UNUSED(event)
    showPopupMe();
}
