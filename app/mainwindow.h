#pragma once

#include "net/productinfo.h"
#include "net/versionitem.h"

#include <QMainWindow>
#include <QScopedPointer>

namespace Ui {
class MainWindow;
}

class QVBoxLayout;
class ToolArea;

// The program's only top-level window: a page area on the left that shows one
// page at a time, and the customer-service tool area on the right.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(ProductInfo productInfo, QWidget *parent = nullptr);
    ~MainWindow() override;

    const ProductInfo &getProductInfo() const;
    void setProductInfo(const ProductInfo &productInfo);

signals:
    // Emitted first thing when the window is asked to close. A directly
    // connected receiver that ignores the event keeps the window open.
    void closeSignal(QCloseEvent *event);

public slots:
    void routeVersionPage();
    void routeOrderPage(VersionItem versionItem);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    Q_DISABLE_COPY_MOVE(MainWindow)

    QWidget *createVersionPage();
    QWidget *createOrderPage(const VersionItem &versionItem);
    void setCurrentPage(QWidget *page);
    // The controls inside area that Tab stops at, in the window's Tab order.
    QList<QWidget *> tabStops(const QWidget *area) const;
    void followTheEyeWithTab();

    const QScopedPointer<Ui::MainWindow> m_ui;
    QVBoxLayout *m_pageLayout = nullptr;
    ToolArea *m_toolArea = nullptr;
    QWidget *m_currentPage = nullptr;
    ProductInfo m_productInfo;
};
