#include "pages/versionpage.h"
#include "ui_versionpage.h"

#include "net/httpclient.h"
#include "widgets/toastwindow.h"

#include <QPointer>
#include <QTimer>

#include <exception>

namespace {
const QString failureText = QStringLiteral("获取版本列表失败");
} // namespace

VersionPage::VersionPage(QWidget *parent)
    : QFrame(parent)
    , m_ui(new Ui::VersionPage)
{
    registerVersionItemMetaType();
    m_ui->setupUi(this);

    // Never fetch inside the constructor: the list is loaded once control is
    // back in the event loop, and not at all if the page is gone by then.
    m_firstFetch.setSingleShot(true);
    connect(&m_firstFetch, &QTimer::timeout, this, &VersionPage::loadVersionList);
    m_firstFetch.start(0);

    m_ui->versionListComboBox->setFixedHeight(30);
    m_ui->versionListComboBox->setFixedWidth(190);
    setObjectName(QStringLiteral("versionPage"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    connect(m_ui->continueButton, &QPushButton::clicked, this, &VersionPage::continueButtonClicked);

    // Only there when the list could not be fetched: the user's way to ask
    // again, as often as needed, without leaving the page.
    m_ui->reloadVersionListButton->hide();
    connect(m_ui->reloadVersionListButton, &QPushButton::clicked, this,
            &VersionPage::loadVersionList);
}

VersionPage::~VersionPage() = default;

void VersionPage::awaitVersionList()
{
    m_firstFetch.stop();
    m_fetching = true;
}

void VersionPage::loadVersionList()
{
    // A second press while the request waits asks for nothing more.
    if (m_fetching)
        return;
    m_fetching = true;

    // The request waits in a nested event loop that also runs deferred
    // deletions, so this page may be destroyed before the call returns.
    const QPointer<VersionPage> alive(this);

    QList<VersionItem> versions;
    bool fetched = false;
    try {
        HTTPClient &client = HTTPClient::instance();
        versions = client.GetVersionListByProductId(client.settings().productId);
        fetched = true;
    } catch (const std::exception &) { }
    if (alive)
        showVersionList(fetched, versions);
    else if (!fetched)
        showToastMessage(failureText);
}

void VersionPage::showVersionList(bool fetched, const QList<VersionItem> &versions)
{
    for (const VersionItem &version : versions)
        m_ui->versionListComboBox->addItem(version.name, QVariant::fromValue(version));

    m_fetching = false;
    QPushButton *reload = m_ui->reloadVersionListButton;
    if (fetched) {
        // The keyboard stays where it was: on the list it asked for.
        if (reload->hasFocus())
            m_ui->versionListComboBox->setFocus(Qt::OtherFocusReason);
        reload->hide();
    } else {
        // Over this page's window, once it shows if it has not yet.
        showToastMessage(failureText, this);
        reload->show();
    }
    emit versionListFinished();
}

void VersionPage::continueButtonClicked()
{
    if (m_ui->versionListComboBox->currentIndex() == -1) {
        showToastMessage(QStringLiteral("请选择版本"), this);
        return;
    }
    emit gotoOrderPage(m_ui->versionListComboBox->currentData(Qt::UserRole).value<VersionItem>());
}
