/*
 * A 20 ms timer looks for the active modal widget, and it also fires inside a box's own exec()
 * loop, where the test's code is stuck.
 */
#include "messageboxcloser.h"

#include <QAbstractButton>
#include <QApplication>

MessageBoxCloser::MessageBoxCloser(QObject *parent)
    : QObject(parent)
{
    connect(&m_timer, &QTimer::timeout, this, &MessageBoxCloser::poll);
    m_timer.start(20);
}

MessageBoxCloser::~MessageBoxCloser() = default;

void MessageBoxCloser::poll()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box || !box->isVisible())
        return;
    // Read before the click, since closing may destroy the box; each box overwrites what the last
    // one left.
    m_title = box->windowTitle();
    m_text = box->text();
    m_informativeText = box->informativeText();
    m_icon = box->icon();
    m_buttons = box->standardButtons();
    m_hadParent = box->parentWidget() != nullptr;
    ++m_boxesClosed;
    const QMessageBox::StandardButton answer =
        m_answers.isEmpty() ? QMessageBox::Ok : m_answers.takeFirst();
    // A box without the wanted button is rejected, so the test does not hang.
    if (QAbstractButton *button = box->button(answer))
        button->click();
    else
        box->reject();
}
