#pragma once

#include "net/versionitem.h"

#include <QFrame>
#include <QList>
#include <QScopedPointer>
#include <QTimer>

namespace Ui {
class VersionPage;
}

// The first page: lists the product's versions and hands the chosen one on.
class VersionPage : public QFrame
{
    Q_OBJECT

public:
    explicit VersionPage(QWidget *parent = nullptr);
    ~VersionPage() override;

    // The page's first list comes from a request already under way, handed
    // over with showVersionList(): the page does not ask for it once control
    // is back in the event loop. Call it before then.
    void awaitVersionList();
    // Shows a fetch's outcome: the versions, or the failure's toast and the
    // way to ask again.
    void showVersionList(bool fetched, const QList<VersionItem> &versions);

signals:
    void gotoOrderPage(VersionItem versionItem);
    // A fetch of the list ended: the list was added, or the failure's toast
    // was raised.
    void versionListFinished();

public slots:
    void continueButtonClicked();

private:
    Q_DISABLE_COPY_MOVE(VersionPage)

    void loadVersionList();

    const QScopedPointer<Ui::VersionPage> m_ui;
    QTimer m_firstFetch;
    bool m_fetching = false;
};
