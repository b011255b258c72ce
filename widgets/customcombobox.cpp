#include "widgets/customcombobox.h"

#include "widgets/centeraligneddelegate.h"
#include "widgets/clickablelineedit.h"
#include "widgets/versionitemlistview.h"

#include <QAbstractItemView>
#include <QFrame>
#include <QKeyEvent>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionComboBox>

CustomComboBox::CustomComboBox(QWidget *parent)
    : QComboBox(parent)
{
    // The combo box owns the view it is given. The view never scrolls
    // sideways: a name wider than the screen is elided.
    setView(new VersionItemListView(this));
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

void CustomComboBox::showPopup()
{
    showPopupMe();
}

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

    // Never beyond the screen's available area: what does not fit in height
    // scrolls, what does not fit in width is elided. Unless the style lays the
    // list over the box, it opens below the box or, with more room there,
    // above it; the frames around the list take their share.
    int chrome = 2 * list->frameWidth();
    if (const auto *container = qobject_cast<const QFrame *>(list->parentWidget()))
        chrome += 2 * container->frameWidth();
    const QRect available = screen()->availableGeometry();
    int room = available.height();
    QStyleOptionComboBox option;
    initStyleOption(&option);
    if (!style()->styleHint(QStyle::SH_ComboBox_Popup, &option, this)) {
        const int top = mapToGlobal(QPoint(0, 0)).y();
        const int bottom = mapToGlobal(QPoint(0, this->height())).y();
        room = qMax(available.bottom() + 1 - bottom, top - available.top());
    }
    const int maxWidth = available.width() - chrome;
    const int maxHeight = room - chrome;
    list->setVerticalScrollBarPolicy(height > maxHeight ? Qt::ScrollBarAsNeeded
                                                        : Qt::ScrollBarAlwaysOff);
    width = qMin(width, maxWidth);
    height = qMin(height, maxHeight);

    list->setMinimumWidth(width);
    list->setMinimumHeight(height);

    setFocus(Qt::OtherFocusReason);
    QComboBox::showPopup();
}

void CustomComboBox::keyPressEvent(QKeyEvent *event)
{
    // The face is a read-only line edit, so Space would do nothing at all.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        showPopup();
        return;
    }
    QComboBox::keyPressEvent(event);
}

void CustomComboBox::mouseReleaseEvent(QMouseEvent *event)
{
    Q_UNUSED(event)
    showPopupMe();
}
