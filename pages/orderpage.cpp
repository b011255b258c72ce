#include "pages/orderpage.h"
#include "ui_orderpage.h"

#include "net/weblink.h"
#include "widgets/toastwindow.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>

OrderPage::OrderPage(VersionItem versionItem, QString customServiceUrl, QWidget *parent)
    : QFrame(parent)
    , m_ui(new Ui::OrderPage)
    , m_versionItem(std::move(versionItem))
    , m_customServiceUrl(std::move(customServiceUrl))
{
    m_ui->setupUi(this);
    m_ui->orderProductNameLabel->setText(m_versionItem.name);

    auto *hintLayout = new QHBoxLayout(m_ui->loadingAreaFrame);
    auto *hint = new QLabel(QStringLiteral("     有问题先联系客服，"), m_ui->loadingAreaFrame);
    auto *warning =
        new QLabel(QStringLiteral("随意投诉者，将无法处理您的任何问题。"), m_ui->loadingAreaFrame);
    QPalette warningPalette = warning->palette();
    warningPalette.setColor(QPalette::WindowText, Qt::red);
    warning->setPalette(warningPalette);
    hintLayout->addWidget(hint);
    hintLayout->addWidget(warning);
    hintLayout->addStretch(3);

    connect(m_ui->downLoadButton, &QPushButton::clicked, this, &OrderPage::openDownloadLink);
    connect(m_ui->orderProductNameLabel_3, &CustomLabel::click, this, [this] {
        copyLink(m_customServiceUrl,
                 QStringLiteral("已将客服链接复制，请手动打开浏览器，粘贴链接到浏览器地址栏打开哦！"
                                "【不是搜索栏哦】"));
    });
    connect(m_ui->orderProductNameLabel_4, &CustomLabel::click, this, [this] {
        copyLink(m_versionItem.url,
                 QStringLiteral("已将下载链接复制，请手动打开浏览器，粘贴链接到浏览器地址栏打开哦！"
                                "【不是搜索栏哦】"));
    });
}

OrderPage::~OrderPage() = default;

void OrderPage::setCustomServiceUrl(const QString &url)
{
    m_customServiceUrl = url;
}

const QString &OrderPage::getCustomServiceUrl() const
{
    return m_customServiceUrl;
}

void OrderPage::openDownloadLink()
{
    // When nothing opens, the copy lines below the button are the way out.
    openWebLink(m_versionItem.url);
}

void OrderPage::copyLink(const QString &link, const QString &toastText)
{
    QString message = toastText;
    if (link.isEmpty()) {
        // Keep whatever the user has on the clipboard rather than wiping it.
        message = QStringLiteral("暂无可复制的链接");
    } else {
        QGuiApplication::clipboard()->setText(link, QClipboard::Clipboard);
    }

    // The toast comes once the click has been handled, and never for a page
    // that is gone by then.
    QMetaObject::invokeMethod(
        this, [message] { showToastMessage(message); }, Qt::QueuedConnection);
}
