#include "app/connectingwindow.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

ConnectingWindow::ConnectingWindow(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("ConnectingWindow"));
    const QString text = QStringLiteral("正在连接服务器…");
    setWindowTitle(text);
    // Closing this window is a decision the start-up sequence takes, not the
    // end of the application's last window.
    setAttribute(Qt::WA_QuitOnClose, false);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(20, 16, 20, 16);
    row->setSpacing(16);

    auto *icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("connectingIcon"));
    icon->setPixmap(QApplication::windowIcon().pixmap(48, 48));
    icon->setAccessibleName(QStringLiteral("程序图标"));
    row->addWidget(icon, 0, Qt::AlignTop);

    auto *column = new QVBoxLayout;
    auto *label = new QLabel(text, this);
    label->setObjectName(QStringLiteral("connectingLabel"));
    column->addWidget(label);
    auto *busy = new QProgressBar(this);
    busy->setObjectName(QStringLiteral("connectingProgress"));
    busy->setRange(0, 0); // busy, no end known
    busy->setTextVisible(false);
    busy->setAccessibleName(QStringLiteral("连接进度"));
    column->addWidget(busy);
    row->addLayout(column, 1);

    setFixedSize(sizeHint().expandedTo(QSize(320, 0)));
}

ConnectingWindow::~ConnectingWindow() = default;

void ConnectingWindow::reject()
{
    // Said first, in the moment the user gives up: hiding a window may take a
    // while (under Wine without a window manager, 2 s).
    emit cancelled();
    QDialog::reject();
}

void ConnectingWindow::showEvent(QShowEvent *event)
{
    // In the middle of the screen, where the main window will appear.
    if (const QScreen *screen = this->screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    QDialog::showEvent(event);
}
