#include "app/startuperrorbox.h"

#include "net/requesterror.h"

#include <QApplication>
#include <QGridLayout>
#include <QIcon>
#include <QMessageBox>
#include <QPushButton>
#include <QScopedPointer>

namespace StartupErrorBox {

QMessageBox *create(const std::exception &error, Retry offer)
{
    useBundledIcon();
    auto *box = new QMessageBox(QMessageBox::Critical, QStringLiteral("错误"),
                                QString::fromUtf8(error.what()), QMessageBox::Ok);
    box->setWindowModality(Qt::ApplicationModal);
    box->setTextFormat(Qt::PlainText);
    // Closing the box is start-up's decision, not the end of the last window.
    box->setAttribute(Qt::WA_QuitOnClose, false);
    if (offer == Retry::Offered) {
        QPushButton *retry = box->addButton(QMessageBox::Retry);
        retry->setText(QStringLiteral("重试"));
        retry->setAccessibleName(QStringLiteral("重试"));
    }
    box->setDefaultButton(QMessageBox::Ok);
    box->setEscapeButton(QMessageBox::Ok);
    if (const auto *request = dynamic_cast<const RequestError *>(&error)) {
        box->setInformativeText(
            QStringLiteral("<p>地址：%1<br/>原因：%2</p>")
                .arg(request->address().toHtmlEscaped(), request->reason().toHtmlEscaped()));
    }
    // Wide enough for an address on one line: a message box sizes itself to
    // its main text, and the grid of its layout is the one way to widen it.
    if (auto *grid = qobject_cast<QGridLayout *>(box->layout())) {
        grid->addItem(new QSpacerItem(520, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    return box;
}

Retry answer(const QMessageBox &box, Retry offer)
{
    const QAbstractButton *retry = box.button(QMessageBox::Retry);
    return retry && box.clickedButton() == retry ? Retry::Asked : offer;
}

Retry show(const std::exception &error, Retry offer)
{
    const QScopedPointer<QMessageBox> box(create(error, offer));
    box->exec();
    return answer(*box, offer);
}

void useBundledIcon()
{
    // From the resource bundle on every platform: on Windows the executable's
    // icon resource shows in Explorer and the taskbar, but a window without an
    // icon of its own gets an empty title-bar icon there.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/resource/velmora-helper.png")));
}

} // namespace StartupErrorBox
