#pragma once

#include "net/versionitem.h"

#include <QFrame>
#include <QScopedPointer>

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

    // True from construction until the first fetch of the list has ended, and
    // again while the user's request to fetch it again runs.
    bool isWaitingForVersionList() const { return m_waitingForList; }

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
    bool m_waitingForList = true;
    bool m_fetching = false;
};
