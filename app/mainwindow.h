#pragma once

#include "net/productinfo.h"
#include "net/versionitem.h"

#include <QMainWindow>
#include <QScopedPointer>
#include <QSize>

namespace Ui {
class MainWindow;
}

class QVBoxLayout;
class ToolArea;
class VersionPage;

// The program's only top-level window, fixed at 900 × 600: a page area on the
// left that shows one page at a time, and the customer-service tool area on
// the right.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(ProductInfo productInfo, QWidget *parent = nullptr);
    ~MainWindow() override;

    const ProductInfo &getProductInfo() const;
    // The page shown now when it is the version page, otherwise nullptr.
    VersionPage *versionPage() const;

    // The window's one size, known before a window exists.
    static constexpr QSize fixedSize() { return QSize(900, 600); }

public slots:
    void routeVersionPage();
    void routeOrderPage(VersionItem versionItem);

protected:
    void showEvent(QShowEvent *event) override;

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
    bool m_placed = false;
};
