/*
 * Two buttons each open a stored customer-service address through LinkActions::open; the address
 * is read at the click, so setting a new one needs no reconnecting.
 */
#include "app/toolarea.h"
#include "ui_toolarea.h"

#include "widgets/linkactions.h"

ToolArea::ToolArea(QWidget *parent)
    : QFrame(parent)
    , m_ui(new Ui::ToolArea)
{
    m_ui->setupUi(this);
    m_ui->customService->setMinimumSize(120, 40);
    m_ui->customService2->setMinimumSize(120, 40);
    m_ui->customServiceArea2->setVisible(false);

    connect(m_ui->customService, &QPushButton::clicked, this, &ToolArea::OpenCustomService);
    connect(m_ui->customService2, &QPushButton::clicked, this, &ToolArea::OpenCustomService2);
}

// Defined here, where Ui::ToolArea is complete: QScopedPointer cannot delete a type that is only
// forward-declared, as in the header.
ToolArea::~ToolArea() = default;

void ToolArea::setCustomServiceUrl(const QString &url)
{
    m_customServiceUrl = url;
}

void ToolArea::setCustomServiceUrl2(const QString &url)
{
    m_customServiceUrl2 = url;
    // Works both ways: a later empty address hides the area again.
    m_ui->customServiceArea2->setVisible(!url.isEmpty());
}

void ToolArea::OpenCustomService()
{
    LinkActions::open(m_customServiceUrl, this);
}

void ToolArea::OpenCustomService2()
{
    LinkActions::open(m_customServiceUrl2, this);
}
