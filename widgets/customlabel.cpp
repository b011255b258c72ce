/*
 * Turns a left-button press or a plain activation key into the label's click signal.
 */
#include "widgets/customlabel.h"

#include <QKeyEvent>
#include <QMouseEvent>

CustomLabel::CustomLabel(QWidget *parent)
    : QLabel(parent)
{ }

CustomLabel::~CustomLabel() = default;

void CustomLabel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit click();
}

void CustomLabel::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter on the numeric keypad arrives with KeypadModifier set, so it has to be allowed
        // beside no modifier; Shift+Space goes on to QLabel.
        if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
            emit click();
            return;
        }
        break;
    default:
        break;
    }
    QLabel::keyPressEvent(event);
}
