/*
 * Fetches the configured service's files through the program's own client and readers, and turns
 * what is wrong with them into lines and an exit status. run() sets up client, key and signature
 * policy, then checks the product description with its pictures, then the version list. The
 * policy's handler leaves each accepted signature in m_lastSigned, and signatureVerified() has to
 * print it before the next fetch replaces it. Problems go through report() and decide the status;
 * warnings have their own count and do not.
 */
#include "cli/servicecheck.h"

#include "net/httpclient.h"
#include "net/picturereader.h"
#include "net/requesterror.h"
#include "net/servicedocuments.h"
#include "net/servicesettings.h"
#include "net/signingrecord.h"
#include "net/webaddress.h"
#include "net/weblink.h"

#include <QJsonDocument>
#include <QTextStream>
#include <QUrl>

#include <exception>

namespace {

// These names only label the output; the paths to fetch come from ServiceDocuments.
const QString productDocument = QStringLiteral("product.json");
const QString versionDocument = QStringLiteral("version_list.json");

// What a failed request says about itself: the reason, or the message.
QString failure(const std::exception &error)
{
    // The pointer form of the cast gives null for another exception type, so such an error falls
    // through to its what() text.
    if (const auto *request = dynamic_cast<const RequestError *>(&error))
        return request->reason();
    return QString::fromUtf8(error.what());
}

} // namespace

ServiceCheck::ServiceCheck(QTextStream &out)
    : m_out(out)
{ }

ServiceCheck::~ServiceCheck() = default;

int ServiceCheck::run()
{
    // Declared outside the try block for the summary's sake; it stays empty when the setup fails,
    // and the summary then leaves out the address and product.
    QString where;
    try {
        // The settings are read as the program reads them, and refused alike.
        const ServiceSettings settings = ServiceSettings::fromEnvironment();
        HTTPClient &client = HTTPClient::instance();
        client.setSettings(settings);
        // Taken before the policy is created: if a later step throws, the summary still knows
        // there is a key and says that 0 signatures were valid.
        m_signingKey = settings.signingKey;
        // The program's own policy and record, but the record only read:
        // checking a service changes nothing the program remembers.
        const auto policy = SignaturePolicy::create(
            settings,
            std::make_shared<SigningRecord>(SigningRecord::defaultPath(settings.productId),
                                            settings.productId, SigningRecord::Access::ReadOnly));
        policy->setAcceptedHandler(
            [this](const SignaturePolicy::Signed &signedFile) { m_lastSigned = signedFile; });
        client.setSignaturePolicy(policy);
        // The same policy the client now uses; checkProduct() asks it about the product id.
        m_policy = policy;
        where =
            QStringLiteral("%1，产品 %2")
                .arg(WebAddress::shown(WebAddress::fromText(settings.baseUrl)), settings.productId);
    } catch (const std::exception &error) {
        report(QStringLiteral("设置：%1").arg(failure(error)));
    }
    // The count doubles as the setup's success flag: a failure above has raised it to 1, and
    // nothing is fetched with half-made settings.
    if (m_findings == 0) {
        if (!m_signingKey.isNull())
            say(QStringLiteral("签名公钥：ID %1，校验每个文件的签名").arg(m_signingKey.keyId()));
        checkProduct();
        checkVersions();
    }

    QString summary;
    if (m_findings == 0)
        summary = QStringLiteral("检查完成：没有发现问题");
    else
        summary = QStringLiteral("检查完成：发现 %1 个问题").arg(m_findings);
    // Depends on the key, not on the count, so 0 is printed too. With 2 problems, 3 signatures and
    // 1 warning the summary gives all three numbers, and the status is 1.
    if (!m_signingKey.isNull())
        summary += QStringLiteral("，%1 个文件的签名有效").arg(m_signaturesVerified);
    if (m_warnings > 0)
        summary += QStringLiteral("，%1 条警告").arg(m_warnings);
    if (!where.isEmpty())
        summary += QStringLiteral("（%1）").arg(where);
    say(summary + QStringLiteral("。"));
    m_out.flush();
    return m_findings == 0 ? 0 : 1;
}

bool ServiceCheck::fetchDocument(const QString &path, const QString &name, QJsonDocument *document)
{
    HTTPClient &client = HTTPClient::instance();
    // Built outside the try block because the error line and signatureVerified() both need its
    // address.
    const QNetworkRequest request = client.serviceRequest(path, client.settings().productId);
    try {
        *document =
            client.GetJson<QJsonDocument>(request, [](const QJsonDocument &body) { return body; });
    } catch (const std::exception &error) {
        report(QStringLiteral("%1：无法获取（%2）：%3")
                   .arg(name, failure(error), WebAddress::shown(request.url())));
        return false;
    }
    // No context is needed, as the line already names the document by its address. On failure this
    // is not reached and *document keeps its old value, so callers must stop on false.
    signatureVerified(QString(), request.url());
    return true;
}

void ServiceCheck::checkProduct()
{
    QJsonDocument document;
    if (!fetchDocument(ServiceDocuments::productPath, productDocument, &document))
        return;
    QStringList findings;
    const ProductInfo product = readProductInfo(document, &findings);
    // The program refuses a description of another product, and reads no
    // more of it.
    const QString otherProduct =
        document.isObject() ? m_policy->productDescriptionProblem(product.id) : QString();
    // Another product's description counts as one problem: the reader's findings are dropped and
    // no picture is fetched. A document that is no object skips this test, having no id to judge,
    // and keeps the reader's findings.
    if (!otherProduct.isEmpty()) {
        report(otherProduct);
        return;
    }
    reportAll(productDocument, findings);
    if (!document.isObject())
        return;
    warnOfPlainHttp(productDocument, QStringLiteral("customServiceUrl"), product.customServiceUrl);
    warnOfPlainHttp(productDocument, QStringLiteral("customServiceUrl2"),
                    product.customServiceUrl2);
    warnOfForeignHost(productDocument, QStringLiteral("customServiceUrl"),
                      product.customServiceUrl);
    warnOfForeignHost(productDocument, QStringLiteral("customServiceUrl2"),
                      product.customServiceUrl2);
    // Anything else is not fetched; a finding about it can only come from the reader's list above.
    if (WebAddress::isWebAddress(product.icon))
        checkPicture(QStringLiteral("icon"), product.icon);
    if (WebAddress::isWebAddress(product.backgroundImage))
        checkPicture(QStringLiteral("backgroundImage"), product.backgroundImage);
}

void ServiceCheck::checkPicture(const QString &key, const QString &address)
{
    QByteArray bytes;
    try {
        bytes = HTTPClient::instance().GetBytes<QByteArray>(
            QNetworkRequest(WebAddress::fromText(address)), [](QByteArray body) { return body; });
    } catch (const std::exception &error) {
        // One arg() call fills all markers in a single pass, so a percent-encoded address such as
        // one with %20 is not searched for markers. Chained calls would search it.
        report(QStringLiteral("%1：\"%2\" 的图片无法获取（%3）：%4")
                   .arg(productDocument, key, failure(error), address));
        return;
    }
    // Counted before decoding: a picture with a valid signature that cannot be decoded adds to
    // both the signatures and the problems.
    signatureVerified(QStringLiteral("%1：\"%2\" 的图片").arg(productDocument, key),
                      WebAddress::fromText(address));
    const PictureReader::Result picture = PictureReader::read(bytes);
    // A null image covers both refusals; tooLarge only picks the wording, so a picture gives at
    // most one finding here.
    if (picture.image.isNull()) {
        report(QStringLiteral("%1：\"%2\" 的图片%3（%4）：%5")
                   .arg(productDocument, key,
                        picture.tooLarge ? QStringLiteral("超出上限，不会解码")
                                         : QStringLiteral("无法解码"),
                        picture.problem, address));
    }
}

void ServiceCheck::checkVersions()
{
    QJsonDocument document;
    if (!fetchDocument(ServiceDocuments::versionListPath, versionDocument, &document))
        return;

    QStringList findings;
    const QList<VersionItem> versions = readVersionList(document, &findings);
    reportAll(versionDocument, findings);
    // The reader gives one item for each array element, empty ones included, so index + 1 is the
    // element's place in the file: index 0 is printed as 1. The downloads themselves are not
    // fetched, only their links judged.
    for (int index = 0; index < versions.size(); ++index) {
        const VersionItem &version = versions.at(index);
        QString where = QStringLiteral("%1：第 %2 个版本").arg(versionDocument).arg(index + 1);
        if (!version.name.isEmpty())
            where += QStringLiteral("（“%1”）").arg(version.name);
        warnOfPlainHttp(where, QStringLiteral("url"), version.url);
        warnOfForeignHost(where, QStringLiteral("url"), version.url);
    }
}

void ServiceCheck::signatureVerified(const QString &context, const QUrl &url)
{
    // The client fetched the file's signature with it and verified it, as it
    // does for the program: a file that is still here counts.
    if (m_signingKey.isNull())
        return;
    const QString start = context.isEmpty() ? QString() : context + QStringLiteral("：");
    // Nothing is verified here: call this only after a fetch that returned without throwing, once
    // per file, or the count and m_lastSigned no longer match the file named.
    ++m_signaturesVerified;
    const SignaturePolicy::Signed &signedFile = m_lastSigned;
    say(QStringLiteral("%1%2 的签名有效：签名时间 %3，%4，%5")
            .arg(start, WebAddress::signedFileName(url),
                 SignaturePolicy::localTime(signedFile.signedAt),
                 signedFile.product.isEmpty() ? QStringLiteral("未注明产品")
                                              : QStringLiteral("产品 %1").arg(signedFile.product),
                 signedFile.validUntil > 0
                     ? QStringLiteral("有效至 %1")
                           .arg(SignaturePolicy::localTime(signedFile.validUntil))
                     : QStringLiteral("没有到期时间")));
}

// Says nothing without a key, since there is then no signature whose cover could be overestimated.
// QUrl keeps schemes in lower case, so HTTP is caught as well.
void ServiceCheck::warnOfPlainHttp(const QString &where, const QString &key, const QString &link)
{
    // A link the program refuses has its finding already.
    if (m_signingKey.isNull() || !isWebLink(link)
        || WebAddress::fromText(link).scheme() != QLatin1String("http"))
        return;
    ++m_warnings;
    say(QStringLiteral("警告：%1：\"%2\" 是 http 链接，签名不保护经它传输的内容，请改用 https：%3")
            .arg(where, key, normalisedWebLink(link)));
}

// Needs no key, unlike warnOfPlainHttp(). With a key, an http link whose host is not ASCII can get
// both warnings and raise m_warnings by 2.
void ServiceCheck::warnOfForeignHost(const QString &where, const QString &key, const QString &link)
{
    const WebLinkHost host = webLinkHost(link);
    if (host.spelling == WebLinkHost::Spelling::Ascii)
        return;
    ++m_warnings;
    say(QStringLiteral("警告：%1：\"%2\" 的主机名 %3 %4，可能被看成另一个网站，请确认：%5")
            .arg(where, key, host.unicode,
                 host.spelling == WebLinkHost::Spelling::MixedScripts
                     ? QStringLiteral("混用了多种文字")
                     : QStringLiteral("不全是 ASCII 字符"),
                 host.link));
}

// The only place that raises m_findings, so a line written with say() alone leaves the exit status
// as it is.
void ServiceCheck::report(const QString &finding)
{
    ++m_findings;
    say(finding);
}

void ServiceCheck::reportAll(const QString &document, const QStringList &findings)
{
    // Each finding counts by itself: two add 2 to the total, an empty list adds nothing.
    for (const QString &finding : findings)
        report(QStringLiteral("%1：%2").arg(document, finding));
}

void ServiceCheck::say(const QString &line)
{
    // Does not flush; run() does that once, after the summary.
    m_out << line << '\n';
}
