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

signals:
    void gotoOrderPage(VersionItem versionItem);

public slots:
    void continueButtonClicked();

private:
    Q_DISABLE_COPY_MOVE(VersionPage)

    void loadVersionList();

    const QScopedPointer<Ui::VersionPage> m_ui;
};
