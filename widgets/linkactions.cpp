/*
 * Opens or copies a link on behalf of a widget and reports the outcome in a toast. Each path ends
 * in toastLater, except a link that opened, which shows nothing.
 */
#include "widgets/linkactions.h"

#include "net/weblink.h"
#include "widgets/toastwindow.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace {

const char *const noLinkToOpen = "暂无可用的链接";
const char *const noLinkToCopy = "暂无可复制的链接";
const char *const copiedInstead =
    "无法打开浏览器，已将链接复制，请手动打开浏览器，粘贴链接到浏览器地址栏打开哦！";

// The queued call runs from the event loop, after the current handler returns. Because source is
// its context object, Qt drops the call if source is destroyed first, and the captured pointer is
// then not used.
void toastLater(QWidget *source, const QString &text)
{
    QMetaObject::invokeMethod(
        source, [source, text] { showToastMessage(text, source); }, Qt::QueuedConnection);
}

} // namespace

namespace LinkActions {

void open(const QString &link, QWidget *source)
{
    switch (openWebLink(link)) {
    case WebLinkResult::Opened:
        break;
    case WebLinkResult::NotAWebLink:
        toastLater(source, QString::fromUtf8(noLinkToOpen));
        break;
    case WebLinkResult::NotOpened:
        // The clipboard is filled before the toast is queued, since the message says the link is
        // already copied.
        QGuiApplication::clipboard()->setText(normalisedWebLink(link), QClipboard::Clipboard);
        toastLater(source, QString::fromUtf8(copiedInstead));
        break;
    }
}

void copy(const QString &link, const QString &confirmation, QWidget *source)
{
    // Byte for byte what the browser would get: not the service's text, which
    // may read differently.
    const QString normalised = normalisedWebLink(link);
    if (normalised.isEmpty()) {
        toastLater(source, QString::fromUtf8(noLinkToCopy));
        return;
    }
    QGuiApplication::clipboard()->setText(normalised, QClipboard::Clipboard);
    toastLater(source, confirmation);
}

} // namespace LinkActions
