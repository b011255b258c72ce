#pragma once

#include "net/versionitem.h"

#include <QFrame>
#include <QList>
#include <QScopedPointer>
#include <QTimer>

class VersionListFetch;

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

    // Takes the page's first list from a fetch already under way instead of
    // asking for it once control is back in the event loop. Call it before
    // then; the fetch must outlive the page or end first.
    void takeVersionList(VersionListFetch *fetch);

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
    // Shows a fetch's outcome: the versions, or the failure's toast and the
    // way to ask again.
    void showVersionList(bool fetched, const QList<VersionItem> &versions);

    const QScopedPointer<Ui::VersionPage> m_ui;
    QTimer m_firstFetch;
    bool m_fetching = false;
};
