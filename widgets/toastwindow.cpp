#include "widgets/toastwindow.h"

#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>
#include <QTimer>
#include <QVBoxLayout>

namespace {
const char *const opacityProperty = "windowOpacity";
ToastWindow::Timeline currentTimeline;
} // namespace

ToastWindow::ToastWindow(const QString &text, QWidget *parent)
    : QDialog(parent)
{
    // A notice takes neither the keyboard nor the clicks meant for the window
    // beneath it, and closing it never ends the application.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                   | Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_QuitOnClose, false);
    // Closing the toast ends its life, with its animation.
    setAttribute(Qt::WA_DeleteOnClose);
    // Never drawn (the window has no frame), but named: window lists and
    // tools that see only the window system find the notice by its text.
    setWindowTitle(text);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);

    m_label = new QLabel(text, this);
    m_label->setObjectName(QStringLiteral("ToastLabel"));
    m_label->setWordWrap(false);
    layout->addWidget(m_label);
}

ToastWindow::~ToastWindow() = default;

void ToastWindow::setTimeline(const Timeline &timeline)
{
    currentTimeline = timeline;
}

ToastWindow::Timeline ToastWindow::timeline()
{
    return currentTimeline;
}

QString ToastWindow::text() const
{
    return m_label->text();
}

void ToastWindow::setAnchor(QWidget *anchor)
{
    if (m_anchor)
        disconnect(m_anchor, nullptr, this, nullptr);
    m_anchor = anchor ? anchor->window() : nullptr;
    if (m_anchor)
        connect(m_anchor, &QObject::destroyed, this, &QObject::deleteLater);
}

void ToastWindow::showToast()
{
    QWidget *active = QApplication::activeWindow();
    if (!qobject_cast<ToastWindow *>(active))
        m_raisedOver = active;

    // Raised for a window that has not appeared yet (a failure while the
    // program starts): the notice waits for it rather than showing over
    // another window, such as the one that says the program is connecting.
    if (m_anchor && !m_anchor->isVisible()) {
        m_anchor->installEventFilter(this);
        return;
    }
    start();
}

void ToastWindow::start()
{
    // Fade in, stay, fade out: one animation, so that nothing else keeps time.
    const Timeline timeline = currentTimeline;
    m_life = new QSequentialAnimationGroup(this);
    auto *fadeIn = new QPropertyAnimation(this, opacityProperty, m_life);
    fadeIn->setDuration(timeline.fadeInMs);
    fadeIn->setStartValue(0);
    fadeIn->setEndValue(1);
    m_life->addAnimation(fadeIn);
    m_life->addPause(qMax(0, timeline.visibleMs - timeline.fadeInMs));
    auto *fadeOut = new QPropertyAnimation(this, opacityProperty, m_life);
    fadeOut->setDuration(timeline.fadeOutMs);
    fadeOut->setStartValue(1);
    fadeOut->setEndValue(0);
    m_life->addAnimation(fadeOut);
    connect(m_life, &QAbstractAnimation::finished, this, &ToastWindow::hideToast);
    m_life->start();

    show();

    // Screen readers speak an alert as it appears.
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

void ToastWindow::hideToast()
{
    close();
}

void ToastWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Centred over the window the user works in, and following it while the
    // notice lasts.
    if (m_centredOver)
        m_centredOver->removeEventFilter(this);
    m_centredOver = windowToCentreOver();
    if (m_centredOver)
        m_centredOver->installEventFilter(this);
    centre();
}

bool ToastWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_anchor && event->type() == QEvent::Show && !m_life) {
        // Once the window is on screen, so that the notice centres over it.
        QTimer::singleShot(0, this, &ToastWindow::start);
    }
    if (watched == m_centredOver
        && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        centre();
    return QDialog::eventFilter(watched, event);
}

QWidget *ToastWindow::windowToCentreOver() const
{
    // A toast that belongs to a window shows over it.
    if (m_anchor && m_anchor->isVisible())
        return m_anchor;
    // Some window systems hand the activation to the toast itself; the window
    // the user works in is then the one that was active when it was raised.
    QWidget *active = QApplication::activeWindow();
    if (qobject_cast<ToastWindow *>(active))
        return m_raisedOver ? m_raisedOver.data() : m_anchor.data();
    return active ? active : m_anchor.data();
}

void ToastWindow::centre()
{
    // Over the window's frame, title bar included. Without such a window the
    // toast stays where it is.
    if (!m_centredOver)
        return;
    const QRect frame = m_centredOver->frameGeometry();
    move(frame.x() + (frame.width() - width()) / 2, frame.y() + (frame.height() - height()) / 2);
}

void showToastMessage(const QString &text, QWidget *anchor)
{
    // Owned by nobody: the toast deletes itself once it has faded out.
    auto *toast = new ToastWindow(text);
    toast->setAnchor(anchor);
    toast->showToast();
}
