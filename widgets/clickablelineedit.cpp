/*
 * Keeps presses from QLineEdit and turns a left release into a signal.
 */
#include "widgets/clickablelineedit.h"

#include <QMouseEvent>

ClickableLineEdit::ClickableLineEdit(QWidget *parent)
    : QLineEdit(parent)
{ }

ClickableLineEdit::~ClickableLineEdit() = default;

void ClickableLineEdit::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    // Must follow the base handler, which may select all the text on Tab focus.
    deselect();
}

void ClickableLineEdit::mousePressEvent(QMouseEvent *event)
{
    Q_UNUSED(event)
}

void ClickableLineEdit::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && event->type() == QEvent::MouseButtonRelease)
        emit clicked();
}
