#include "widgets/toastwindow.h"

#include "widgets/accessiblefactory.h"

#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int fadeInMs = 300;
constexpr int visibleMs = 3000; // counted from the start of the fade-in
constexpr int fadeOutMs = 1000;
const char *const opacityProperty = "windowOpacity";
} // namespace

ToastWindow::ToastWindow(const QString &text, QWidget *parent)
    : QDialog(parent)
{
    AccessibleFactory::ensureInstalled();
    // A notice takes neither the keyboard nor the clicks meant for the window
    // beneath it, and closing it never ends the application.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                   | Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_QuitOnClose, false);
    // Closing the toast ends its life, with both animations.
    setAttribute(Qt::WA_DeleteOnClose);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);

    m_label = new QLabel(text, this);
    m_label->setObjectName(QStringLiteral("ToastLabel"));
    m_label->setWordWrap(false);
    layout->addWidget(m_label);
}

ToastWindow::~ToastWindow() = default;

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
    // program starts): the notice waits for it rather than showing elsewhere.
    if (!active && m_anchor && !m_anchor->isVisible()) {
        m_anchor->installEventFilter(this);
        return;
    }
    start();
}

void ToastWindow::start()
{
    auto *fadeIn = new QPropertyAnimation(this, opacityProperty, this);
    fadeIn->setDuration(fadeInMs);
    fadeIn->setStartValue(0);
    fadeIn->setEndValue(1);
    fadeIn->start(QAbstractAnimation::DeleteWhenStopped);

    QTimer::singleShot(visibleMs, Qt::CoarseTimer, this, &ToastWindow::hideToast);
    show();

    // Screen readers speak an alert as it appears.
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

bool ToastWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_anchor && event->type() == QEvent::Show) {
        m_anchor->removeEventFilter(this);
        // Once the window is on screen, so that the notice centres over it.
        QTimer::singleShot(0, this, &ToastWindow::start);
    }
    return QDialog::eventFilter(watched, event);
}

void ToastWindow::hideToast()
{
    auto *fadeOut = new QPropertyAnimation(this, opacityProperty, this);
    fadeOut->setDuration(fadeOutMs);
    fadeOut->setStartValue(1);
    fadeOut->setEndValue(0);
    connect(fadeOut, &QPropertyAnimation::finished, this, &ToastWindow::close);
    fadeOut->start();
}

QWidget *ToastWindow::windowToCentreOver() const
{
    // Some window systems hand the activation to the toast itself; the window
    // the user works in is then the one that was active when it was raised.
    QWidget *active = QApplication::activeWindow();
    if (qobject_cast<ToastWindow *>(active))
        return m_raisedOver ? m_raisedOver.data() : m_anchor.data();
    return active ? active : m_anchor.data();
}

void ToastWindow::paintEvent(QPaintEvent *event)
{
    // Follow the window the user works in, wherever it has moved since:
    // centred over its frame, title bar included.
    if (const QWidget *target = windowToCentreOver()) {
        const QRect frame = target->frameGeometry();
        move(frame.x() + (frame.width() - width()) / 2,
             frame.y() + (frame.height() - height()) / 2);
    }
    QDialog::paintEvent(event);
}

void showToastMessage(const QString &text, QWidget *anchor)
{
    // Owned by nobody: the toast deletes itself once it has faded out.
    auto *toast = new ToastWindow(text);
    toast->setAnchor(anchor);
    toast->showToast();
}
