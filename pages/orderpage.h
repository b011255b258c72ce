#pragma once

#include "net/versionitem.h"

#include <QFrame>
#include <QScopedPointer>

namespace Ui {
class OrderPage;
}

// The download page for one chosen version: opens its download link in the
// browser, or copies that link or the customer-service link to the clipboard.
// "返回" and Escape ask to go back to the version list.
class OrderPage : public QFrame
{
    Q_OBJECT

public:
    explicit OrderPage(VersionItem versionItem, QString customServiceUrl,
                       QWidget *parent = nullptr);
    ~OrderPage() override;

    void setCustomServiceUrl(const QString &url);

signals:
    // The user wants to choose another version.
    void gotoVersionPage();

private:
    Q_DISABLE_COPY_MOVE(OrderPage)

    void openDownloadLink();

    const QScopedPointer<Ui::OrderPage> m_ui;
    VersionItem m_versionItem;
    QString m_customServiceUrl;
};
