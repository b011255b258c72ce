/*
 * Connects a form's controls to the links of one chosen version and of customer service. The
 * constructor makes the connections, and a click later hands the member it needs to LinkActions,
 * to open or to copy. The link is read at the click, so one set with setCustomServiceUrl() serves
 * the next copy without reconnecting.
 */
#include "pages/orderpage.h"
#include "ui_orderpage.h"

#include "widgets/linkactions.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QShortcut>

OrderPage::OrderPage(VersionItem versionItem, QString customServiceUrl, QWidget *parent)
    : QFrame(parent)
    , m_ui(new Ui::OrderPage)
    , m_versionItem(std::move(versionItem))
    , m_customServiceUrl(std::move(customServiceUrl))
{
    m_ui->setupUi(this);
    // The name comes from the service: shown as it is, never as markup.
    m_ui->orderProductNameLabel->setTextFormat(Qt::PlainText);
    m_ui->orderProductNameLabel->setText(m_versionItem.name);

    auto *hintLayout = new QHBoxLayout(m_ui->loadingAreaFrame);
    auto *hint = new QLabel(QStringLiteral("     有问题先联系客服，"), m_ui->loadingAreaFrame);
    auto *warning =
        new QLabel(QStringLiteral("随意投诉者，将无法处理您的任何问题。"), m_ui->loadingAreaFrame);
    QPalette warningPalette = warning->palette();
    warningPalette.setColor(QPalette::WindowText, Qt::red);
    warning->setPalette(warningPalette);
    // The leading spaces only indent the text on screen, so a screen reader gets the name without
    // them.
    hint->setAccessibleName(hint->text().trimmed());
    hintLayout->addWidget(hint);
    hintLayout->addWidget(warning);
    hintLayout->addStretch(3);

    connect(m_ui->backButton, &QPushButton::clicked, this, &OrderPage::gotoVersionPage);
    // A QShortcut's default context is the window: Escape works wherever the focus is in it, not
    // just on this page.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &OrderPage::gotoVersionPage);

    connect(m_ui->downLoadButton, &QPushButton::clicked, this, &OrderPage::openDownloadLink);
    connect(m_ui->orderProductNameLabel_3, &CustomLabel::click, this, [this] {
        LinkActions::copy(
            m_customServiceUrl,
            QStringLiteral("已将客服链接复制，请手动打开浏览器，粘贴链接到浏览器地址栏打开哦！"
                           "【不是搜索栏哦】"),
            this);
    });
    connect(m_ui->orderProductNameLabel_4, &CustomLabel::click, this, [this] {
        LinkActions::copy(
            m_versionItem.url,
            QStringLiteral("已将下载链接复制，请手动打开浏览器，粘贴链接到浏览器地址栏打开哦！"
                           "【不是搜索栏哦】"),
            this);
    });
}

// Defined here because QScopedPointer needs the complete Ui::OrderPage to delete it, and the
// header only declares that class.
OrderPage::~OrderPage() = default;

void OrderPage::setCustomServiceUrl(const QString &url)
{
    m_customServiceUrl = url;
}

void OrderPage::openDownloadLink()
{
    LinkActions::open(m_versionItem.url, this);
}
