#include "widgets/toastwindow.h"

#include <QApplication>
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

    auto *label = new QLabel(text, this);
    label->setObjectName(QStringLiteral("ToastLabel"));
    label->setWordWrap(false);
    layout->addWidget(label);
}

ToastWindow::~ToastWindow() = default;

void ToastWindow::showToast()
{
    QWidget *active = QApplication::activeWindow();
    if (!qobject_cast<ToastWindow *>(active))
        m_anchor = active;

    auto *fadeIn = new QPropertyAnimation(this, opacityProperty, this);
    fadeIn->setDuration(fadeInMs);
    fadeIn->setStartValue(0);
    fadeIn->setEndValue(1);
    fadeIn->start(QAbstractAnimation::DeleteWhenStopped);

    QTimer::singleShot(visibleMs, Qt::CoarseTimer, this, &ToastWindow::hideToast);
    show();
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

void ToastWindow::paintEvent(QPaintEvent *event)
{
    // Follow the window the user works in, wherever it has moved since.
    // Some window systems hand the activation to the toast itself; the window
    // the user works in is then the one that was active when it was raised.
    const QWidget *active = QApplication::activeWindow();
    if (qobject_cast<const ToastWindow *>(active))
        active = m_anchor;
    if (active) {
        move(active->pos().x() + (active->width() - width()) / 2,
             active->pos().y() + (active->height() - height()) / 2);
    }
    QDialog::paintEvent(event);
}

void showToastMessage(const QString &text)
{
    // Owned by nobody: the toast deletes itself once it has faded out.
    auto *toast = new ToastWindow(text);
    toast->showToast();
}
