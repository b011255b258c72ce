#include "app/mainwindow.h"
#include "ui_mainwindow.h"

#include "app/toolarea.h"
#include "app/windowplacement.h"
#include "pages/orderpage.h"
#include "pages/versionpage.h"

#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

MainWindow::MainWindow(ProductInfo productInfo, QWidget *parent)
    : QMainWindow(parent)
    , m_ui(new Ui::MainWindow)
    , m_productInfo(std::move(productInfo))
{
    m_ui->setupUi(this);
    setFixedSize(fixedSize());

    QWidget *central = m_ui->centralwidget;
    auto *row = new QHBoxLayout(central);
    central->setContentsMargins(0, 0, 0, 0);
    row->setContentsMargins(0, 0, 0, 0);

    auto *leftContent = new QFrame(central);
    leftContent->setObjectName(QStringLiteral("mainLeftContentQFrame"));
    row->addWidget(leftContent, 2);
    auto *leftLayout = new QVBoxLayout(leftContent);
    leftLayout->setContentsMargins(0, 0, 0, 0);

    auto *stage = new QFrame(leftContent);
    stage->setObjectName(QStringLiteral("leftStage"));
    stage->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(stage, 0);
    m_pageLayout = new QVBoxLayout(stage);
    m_pageLayout->setContentsMargins(0, 0, 0, 0);

    setCurrentPage(createVersionPage());

    auto *rightColumn = new QFrame(central);
    row->addWidget(rightColumn, 1);
    auto *rightLayout = new QVBoxLayout(rightColumn);

    m_toolArea = new ToolArea;
    m_toolArea->setCustomServiceUrl(m_productInfo.customServiceUrl);
    m_toolArea->setCustomServiceUrl2(m_productInfo.customServiceUrl2);
    rightLayout->addWidget(m_toolArea, 0);
    rightLayout->addStretch(0);
    followTheEyeWithTab();
}

MainWindow::~MainWindow() = default;

const ProductInfo &MainWindow::getProductInfo() const
{
    return m_productInfo;
}

VersionPage *MainWindow::versionPage() const
{
    return qobject_cast<VersionPage *>(m_currentPage);
}

void MainWindow::routeVersionPage()
{
    qDebug() << "route version page";
    setCurrentPage(createVersionPage());
}

void MainWindow::routeOrderPage(VersionItem versionItem)
{
    qDebug() << "route order page";
    setCurrentPage(createOrderPage(versionItem));
}

void MainWindow::showEvent(QShowEvent *event)
{
    // The first time only, before the window appears: scaled for a dense
    // screen it may not fit a small one, and then opens where it can be reached.
    if (!m_placed && !event->spontaneous()) {
        m_placed = true;
        WindowPlacement::keepReachable(this);
    }
    QMainWindow::showEvent(event);
}

QWidget *MainWindow::createVersionPage()
{
    auto *page = new VersionPage;
    connect(page, &VersionPage::gotoOrderPage, this, &MainWindow::routeOrderPage);
    return page;
}

QWidget *MainWindow::createOrderPage(const VersionItem &versionItem)
{
    auto *page = new OrderPage(versionItem, m_productInfo.customServiceUrl);
    connect(page, &OrderPage::gotoVersionPage, this, &MainWindow::routeVersionPage);
    return page;
}

void MainWindow::setCurrentPage(QWidget *page)
{
    if (m_currentPage) {
        // Routes run inside a signal of the page being replaced, so it may
        // only go once control is back in the event loop.
        m_pageLayout->removeWidget(m_currentPage);
        m_currentPage->hide();
        m_currentPage->deleteLater();
    }
    m_currentPage = page;
    m_pageLayout->addWidget(page, 0);
    page->show(); // now, not once the layout gets round to it: it takes the focus
    if (m_toolArea) {
        followTheEyeWithTab();
        // The keyboard goes on where the user's eye goes: the new page's main
        // action (its default button), or else its first control.
        QWidget *target = tabStops(page).value(0);
        for (QPushButton *button : page->findChildren<QPushButton *>()) {
            if (button->isDefault())
                target = button;
        }
        if (target)
            target->setFocus(Qt::OtherFocusReason);
    }
}

QList<QWidget *> MainWindow::tabStops(const QWidget *area) const
{
    QList<QWidget *> stops;
    for (QWidget *widget = nextInFocusChain(); widget != this;
         widget = widget->nextInFocusChain()) {
        if (area->isAncestorOf(widget) && (widget->focusPolicy() & Qt::TabFocus)
            && !widget->focusProxy())
            stops.append(widget);
    }
    return stops;
}

// Tab moves through the page's controls first, top to bottom, then through
// the tool area's, whichever was created first.
void MainWindow::followTheEyeWithTab()
{
    const QList<QWidget *> order = tabStops(m_currentPage) + tabStops(m_toolArea);
    for (int i = 1; i < order.size(); ++i)
        setTabOrder(order.at(i - 1), order.at(i));
}
