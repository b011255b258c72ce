#include "net/httpclient.h"
#include "net/requesterror.h"
#include "net/servicesettings.h"
#include "net/signaturepolicy.h"
#include "net/signingrecord.h"

#include "httpfixtureserver.h"
#include "logcapture.h"
#include "minisigner.h"
#include "testdata.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

const QString productPath = QStringLiteral("/velmora/public/product.json");
const QString versionListPath = QStringLiteral("/velmora/public/version_list.json");
const QString iconPath = QStringLiteral("/img/icon.png");
const QString backgroundPath = QStringLiteral("/img/bg.png");

constexpr qint64 day = 24 * 60 * 60;
// When the vendor signed the files of these tests.
constexpr qint64 signedAt = 1797439285;

QString productId()
{
    return ServiceSettings::compiledIn().productId;
}

QByteArray productDescription(const QString &id)
{
    return QJsonDocument(QJsonObject { { QStringLiteral("id"), id },
                                       { QStringLiteral("name"), QStringLiteral("P") } })
        .toJson(QJsonDocument::Compact);
}

QByteArray versionList(const QString &link)
{
    return QStringLiteral(R"([{"id":"1","name":"基础版","url":"%1"}])").arg(link).toUtf8();
}

QByteArray picture()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return TestData::png(image);
}

// A moment as the user's clock shows it.
QString local(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// What one request brought: its reason when refused, the body when not.
struct Outcome
{
    QString reason;
    QByteArray body;
    ProductInfo product;
};

} // namespace

// The vendor's signatures against a real service, attack by attack, as
// someone on the way would mount them: another product's or another file's
// signed files in place of this one's, an older signed file replayed, the
// newest replayed for ever, a signature that fails while its file drips in.
// A "launch" is a fresh policy with a fresh record object on the record file
// the launches share; the clock is the test's.
class TestSignedService : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void mixAndMatch_data();
    void mixAndMatch();
    void rollback_data();
    void rollback();
    void damagedRecordIsReplaced_data();
    void damagedRecordIsReplaced();
    void freezeEndsWithTheExpiry();
    void refusedSignatureEndsTheTransfer_data();
    void refusedSignatureEndsTheTransfer();
    void twoCopiesRecordAtTheSameTime();
    void recordOpenElsewhereIsWrittenOnceLetGo_data();
    void recordOpenElsewhereIsWrittenOnceLetGo();
    void timesNotWrittenAreWrittenLater();

private:
    // Starts a launch: the client's policy judges with the demo key, the
    // shared record and the test's clock.
    void launch(int maxAgeDays = 0);
    // Serves file at path with a signature by the demo key with fields.
    void serve(const QString &path, const QByteArray &file,
               const MinisignSigner::Fields &fields = MinisignSigner::Fields(),
               const QString &signedName = QString());
    // Fetches path as the program fetches it.
    Outcome fetch(const QString &path);
    QString recordPath() const { return m_recordFolder.filePath(QStringLiteral("record.json")); }

    QScopedPointer<HttpFixtureServer> m_server;
    QTemporaryDir m_recordFolder;
    std::shared_ptr<SigningRecord> m_record; // this launch's
    qint64 m_now = signedAt;
};

void TestSignedService::init()
{
    m_server.reset(new HttpFixtureServer);
    QFile::remove(recordPath());
    m_now = signedAt;
    launch();
    MinisignSigner::Fields fields;
    fields.timestamp = signedAt;
    serve(productPath, productDescription(productId()), fields);
    serve(versionListPath, versionList(QStringLiteral("https://dl.test/1.exe")), fields);
    serve(iconPath, picture(), fields);
    serve(backgroundPath, picture(), fields);
}

void TestSignedService::launch(int maxAgeDays)
{
    ServiceSettings settings = ServiceSettings::compiledIn();
    settings.baseUrl = m_server->baseUrl() + QStringLiteral("/velmora");
    settings.signingKey = SigningKey::fromText(MinisignSigner().publicKey());
    settings.signatureMaxAgeDays = maxAgeDays;
    HTTPClient::instance().setSettings(settings);
    m_record = std::make_shared<SigningRecord>(recordPath(), settings.productId);
    HTTPClient::instance().setSignaturePolicy(
        SignaturePolicy::create(settings, m_record, [this] { return m_now; }));
}

void TestSignedService::serve(const QString &path, const QByteArray &file,
                              const MinisignSigner::Fields &fields, const QString &signedName)
{
    const QString name = signedName.isEmpty() ? path.section(QLatin1Char('/'), -1) : signedName;
    m_server->setResponse(path, 200, file);
    m_server->setResponse(path + QStringLiteral(".minisig"), 200,
                          MinisignSigner().sign(file, name, fields));
}

Outcome TestSignedService::fetch(const QString &path)
{
    HTTPClient &client = HTTPClient::instance();
    Outcome outcome;
    try {
        if (path == productPath) {
            outcome.product = client.GetProductById(productId());
        } else if (path == versionListPath) {
            client.GetVersionListByProductId(productId());
        } else {
            outcome.body = client.GetBytes<QByteArray>(QNetworkRequest(QUrl(m_server->url(path))),
                                                       [](QByteArray body) { return body; });
        }
    } catch (const RequestError &error) {
        outcome.reason = error.reason();
    }
    return outcome;
}

void TestSignedService::mixAndMatch_data()
{
    // Files signed by the vendor, validly, but for another product, another
    // file or another place, served where this product's file is asked for.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("signedProduct"); // null: this product; empty: none
    QTest::addColumn<QString>("signedName"); // empty: the name asked for
    QTest::addColumn<QString>("reason"); // empty: taken; {product}: this product's id

    const QString other = QStringLiteral("99");
    const QString none = QStringLiteral("");
    const QString forOther = QStringLiteral(
        "%1 的签名是为另一个产品签的（可信注释中为“product:99”，应为“product:{product}”）");

    QTest::newRow("this product's list")
        << versionListPath << versionList(QStringLiteral("https://dl.test/1.exe")) << QString()
        << QString() << QString();
    QTest::newRow("another product's list")
        << versionListPath << versionList(QStringLiteral("https://dl.test/99.exe")) << other
        << QString() << forOther.arg(QStringLiteral("version_list.json"));
    QTest::newRow("another product's description")
        << productPath << productDescription(other) << other << QString()
        << forOther.arg(QStringLiteral("product.json"));
    // The vendor signed it for this product by mistake: it says otherwise.
    QTest::newRow("a description of another product, signed for this one")
        << productPath << productDescription(other) << QString() << QString()
        << QStringLiteral("product.json 描述的是另一个产品（\"id\" 为 “99”，应为 “{product}”）");
    QTest::newRow("a list signed without the product")
        << versionListPath << versionList(QStringLiteral("https://dl.test/1.exe")) << none
        << QString()
        << QStringLiteral(
               "version_list.json 的签名没有注明产品（可信注释中没有“product:”）：供应商须"
               "在可信注释中加上“product:{product}”后重新签名");
    QTest::newRow("an icon signed for another product")
        << iconPath << picture() << other << QString() << forOther.arg(QStringLiteral("icon.png"));
    QTest::newRow("an icon signed without a product")
        << iconPath << picture() << none << QString() << QString();
    QTest::newRow("the description's file and signature as the list")
        << versionListPath << productDescription(QStringLiteral("{product}")) << QString()
        << QStringLiteral("product.json")
        << QStringLiteral(
               "version_list.json 的签名是为另一个文件签的（可信注释中为“file:product.json”）");
    QTest::newRow("the icon as the background")
        << backgroundPath << picture() << QString() << QStringLiteral("icon.png")
        << QStringLiteral("bg.png 的签名是为另一个文件签的（可信注释中为“file:icon.png”）");
}

void TestSignedService::mixAndMatch()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, file);
    QFETCH(QString, signedProduct);
    QFETCH(QString, signedName);
    QFETCH(QString, reason);

    MinisignSigner::Fields fields;
    fields.product = signedProduct;
    file.replace("{product}", productId().toUtf8());
    serve(path, file, fields, signedName);
    LogCapture log;
    const Outcome outcome = fetch(path);
    QCOMPARE(outcome.reason, QString(reason).replace(QLatin1String("{product}"), productId()));
    if (!reason.isEmpty()) {
        // Qt's debug stream quotes the reason, and escapes the quotes in it.
        const QString logged =
            QString(outcome.reason).replace(QLatin1Char('"'), QLatin1String("\\\""));
        QVERIFY2(log.debugLines().contains(QStringLiteral("Error:  \"%1\"").arg(logged)),
                 qPrintable(log.debugLines().join(QLatin1Char('\n'))));
    } else if (path == productPath)
        QCOMPARE(outcome.product.id, productId());
    else if (path != versionListPath)
        QCOMPARE(outcome.body, file);
}

void TestSignedService::rollback_data()
{
    // Two launches that share the record: the first takes the files signed
    // at signedAt, the second is served these (by file, a day offset).
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("daysLater"); // negative: signed before the first launch's
    QTest::addColumn<bool>("taken");

    QTest::newRow("an older list") << versionListPath << -200 << false;
    QTest::newRow("an older description") << productPath << -1 << false;
    QTest::newRow("an older icon") << iconPath << -30 << false;
    QTest::newRow("the same list again") << versionListPath << 0 << true;
    QTest::newRow("a newer list") << versionListPath << 1 << true;
}

void TestSignedService::rollback()
{
    QFETCH(QString, path);
    QFETCH(int, daysLater);
    QFETCH(bool, taken);

    // The first launch takes what the vendor signed last.
    for (const QString &file : { productPath, versionListPath, iconPath })
        QCOMPARE(fetch(file).reason, QString());

    m_now += 300 * day;
    launch();
    const qint64 served = signedAt + daysLater * day;
    MinisignSigner::Fields fields;
    fields.timestamp = served;
    const QByteArray file = path == versionListPath
        ? versionList(QStringLiteral("http://old.test/1.0.exe"))
        : path == productPath ? productDescription(productId())
                              : picture();
    serve(path, file, fields);
    const QString name = path.section(QLatin1Char('/'), -1);
    QCOMPARE(fetch(path).reason,
             taken ? QString()
                   : QStringLiteral(
                         "%1 是旧文件：它的签名时间 %2 早于本机已接受过的 %3（旧文件可能被人重放）")
                         .arg(name, local(served), local(signedAt)));

    // A third launch goes by what the second took.
    launch();
    MinisignSigner::Fields first;
    first.timestamp = signedAt;
    serve(path, file, first);
    QCOMPARE(fetch(path).reason.isEmpty(), daysLater <= 0);
}

void TestSignedService::damagedRecordIsReplaced_data()
{
    QTest::addColumn<QByteArray>("record"); // what the file holds; "<folder>": a folder
    QTest::addColumn<QString>("logged"); // the start of the log line; {path}

    const QString damaged = QStringLiteral("签名记录 {path} 已损坏（");
    const QByteArray product = productId().toUtf8();
    QTest::newRow("missing") << QByteArray() << QStringLiteral("签名记录 {path} 不存在，已新建");
    QTest::newRow("empty") << QByteArray("") << damaged;
    QTest::newRow("not JSON") << QByteArray("\x89PNG\r\n") << damaged;
    QTest::newRow("an array") << QByteArray("[]") << damaged;
    QTest::newRow("another product's")
        << QByteArray(R"({"product":"x)" + product + R"(","newestSigningTimes":{}})") << damaged;
    QTest::newRow("a time that is no number") << QByteArray(
        R"({"product":")" + product + R"(","newestSigningTimes":{"version_list.json":"soon"}})")
                                              << damaged;
    QTest::newRow("a negative time") << QByteArray(
        R"({"product":")" + product + R"(","newestSigningTimes":{"version_list.json":-1}})")
                                     << damaged;
    QTest::newRow("far too large")
        << QByteArray(R"({"product":")" + product + R"(","newestSigningTimes":{},"x":")")
            + QByteArray(100 * 1024, 'x') + "\"}"
        << damaged;
    QTest::newRow("a folder where it should be")
        << QByteArray("<folder>") << QStringLiteral("签名记录 {path} 已损坏（");
}

void TestSignedService::damagedRecordIsReplaced()
{
    QFETCH(QByteArray, record);
    QFETCH(QString, logged);

    const bool folder = record == "<folder>";
    if (folder) {
        QVERIFY(QDir().mkpath(recordPath()));
    } else if (!record.isNull()) {
        QFile file(recordPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(record), record.size());
    }
    LogCapture log;
    // Never in the way: the file is taken, and the record replaced.
    QCOMPARE(fetch(versionListPath).reason, QString());
    m_record->waitUntilWritten();
    const QString expected =
        QString(logged).replace(QLatin1String("{path}"), QDir::toNativeSeparators(recordPath()));
    QVERIFY2(log.debugLines().value(0).startsWith(expected),
             qPrintable(log.debugLines().join(QLatin1Char('\n'))));
    if (folder) {
        QVERIFY(QDir().rmdir(recordPath()));
        return;
    }
    // The record holds the list's signing time now: an older list is refused.
    launch();
    MinisignSigner::Fields older;
    older.timestamp = signedAt - 1;
    serve(versionListPath, versionList(QStringLiteral("http://old.test/1.0.exe")), older);
    QVERIFY(fetch(versionListPath).reason.contains(QStringLiteral("是旧文件")));
}

void TestSignedService::freezeEndsWithTheExpiry()
{
    // The newest files, replayed for ever: taken until they expire, refused
    // after, with the user's own time in the reason; the build's maximum age
    // refuses them even without an expiry.
    MinisignSigner::Fields fields;
    fields.timestamp = signedAt;
    fields.expires = signedAt + 7 * day;
    serve(versionListPath, versionList(QStringLiteral("https://dl.test/1.exe")), fields);
    m_now = fields.expires;
    QCOMPARE(fetch(versionListPath).reason, QString());
    m_now = fields.expires + 1;
    QCOMPARE(fetch(versionListPath).reason,
             QStringLiteral("version_list.json 的签名已于 %1 到期（本机时间现在是 %2；如果本机时间"
                            "不对，请先校正）")
                 .arg(local(fields.expires), local(m_now)));

    launch(30);
    m_now = signedAt + 30 * day;
    QCOMPARE(fetch(productPath).reason, QString());
    m_now += 1;
    QCOMPARE(
        fetch(productPath).reason,
        QStringLiteral("product.json 的签名于 %1 签发，已超过 30 天的有效期（本机时间现在是 %2；"
                       "如果本机时间不对，请先校正）")
            .arg(local(signedAt), local(m_now)));
}

void TestSignedService::refusedSignatureEndsTheTransfer_data()
{
    // A version list that takes more than a minute to arrive, with a
    // signature that fails on its own.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");

    QTest::newRow("another key") << QStringLiteral("another key")
                                 << QStringLiteral("是用另一个密钥签名的");
    QTest::newRow("another product")
        << QStringLiteral("another product") << QStringLiteral("是为另一个产品签的");
    QTest::newRow("an older one") << QStringLiteral("older") << QStringLiteral("是旧文件");
    QTest::newRow("none") << QStringLiteral("none")
                          << QStringLiteral("的签名无法获取（HTTP 状态 404");
    QTest::newRow("cut short") << QStringLiteral("cut short")
                               << QStringLiteral("回复不完整：收到 100 字节后连接中断，应为");
}

void TestSignedService::refusedSignatureEndsTheTransfer()
{
    QFETCH(QString, fault);
    QFETCH(QString, reason);

    const QByteArray list =
        versionList(QStringLiteral("https://dl.test/1.exe")) + QByteArray(2000, ' ');
    MinisignSigner::Fields fields;
    fields.timestamp = signedAt;
    QByteArray signature = MinisignSigner().sign(list, QStringLiteral("version_list.json"), fields);
    HttpFixtureServer::Response signatureAnswer;
    if (fault == QLatin1String("another key")) {
        signature = MinisignSigner(MinisignSigner::Key::Fresh)
                        .sign(list, QStringLiteral("version_list.json"), fields);
    } else if (fault == QLatin1String("another product")) {
        fields.product = QStringLiteral("99");
        signature = MinisignSigner().sign(list, QStringLiteral("version_list.json"), fields);
    } else if (fault == QLatin1String("older")) {
        fields.timestamp = signedAt - day;
        signature = MinisignSigner().sign(list, QStringLiteral("version_list.json"), fields);
        QCOMPARE(fetch(versionListPath).reason, QString()); // the newer one, recorded
    } else if (fault == QLatin1String("none")) {
        signatureAnswer.status = 404;
    } else if (fault == QLatin1String("cut short")) {
        // The head promises the whole signature; the connection ends early.
        signatureAnswer.declareLength = false;
        signatureAnswer.headers.append({ "Content-Length", QByteArray::number(signature.size()) });
        signature.truncate(100);
    }
    signatureAnswer.body = signature;
    m_server->setResponse(versionListPath + QStringLiteral(".minisig"), signatureAnswer);
    HttpFixtureServer::Response dripping;
    dripping.body = list;
    dripping.dripIntervalMs = 40; // 2 KiB: over a minute
    m_server->setResponse(versionListPath, dripping);

    QElapsedTimer clock;
    clock.start();
    const QString refusal = fetch(versionListPath).reason;
    QVERIFY2(refusal.startsWith(QLatin1String("version_list.json ")) && refusal.contains(reason),
             qPrintable(refusal));
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
}

void TestSignedService::twoCopiesRecordAtTheSameTime()
{
    // Two copies of the program, each with its own record object on the one
    // file, accepting files at the same moment, while a third judges
    // signatures against it: neither loses the other's times, and reading
    // never stands in the way of writing (on Windows a file open for reading
    // cannot be replaced).
    constexpr int times = 20;
    const auto record = [this](const QString &fileName) {
        SigningRecord own(recordPath(), productId());
        for (int time = 1; time <= times; ++time)
            own.accept(fileName, signedAt + time);
    };
    std::atomic_bool written { false };
    const auto judge = [this, &written] {
        const SigningRecord other(recordPath(), productId());
        while (!written) {
            other.newest(QStringLiteral("icon.png"));
            QThread::msleep(2);
        }
    };
    std::unique_ptr<QThread> first(QThread::create(record, QStringLiteral("product.json")));
    std::unique_ptr<QThread> second(QThread::create(record, QStringLiteral("version_list.json")));
    std::unique_ptr<QThread> third(QThread::create(judge));
    LogCapture log;
    third->start();
    first->start();
    second->start();
    QVERIFY(first->wait(60000) && second->wait(60000));
    written = true;
    QVERIFY(third->wait(60000));

    const SigningRecord result(recordPath(), productId());
    QCOMPARE(result.newest(QStringLiteral("product.json")), signedAt + times);
    QCOMPARE(result.newest(QStringLiteral("version_list.json")), signedAt + times);
    QCOMPARE(result.newest(QStringLiteral("icon.png")), qint64(0));
    // Created once, and never found damaged, half written or locked out.
    QVERIFY2(log.debugLines()
                 == QStringList { QStringLiteral("签名记录 %1 不存在，已新建")
                                      .arg(QDir::toNativeSeparators(recordPath())) },
             qPrintable(log.debugLines().join(QLatin1Char('\n'))));
}

void TestSignedService::recordOpenElsewhereIsWrittenOnceLetGo_data()
{
    QTest::addColumn<bool>("unshared");
    QTest::newRow("open for reading") << false;
#ifdef Q_OS_WIN
    QTest::newRow("open without sharing") << true;
#endif
}

void TestSignedService::recordOpenElsewhereIsWrittenOnceLetGo()
{
    // Another program (a virus scanner, an indexer) has the record open just
    // as a time is written. On Windows a file that is open cannot be replaced
    // until it is let go, nor read if it is not shared: the new time lands
    // all the same, and the times the record held stay.
    QFETCH(bool, unshared);
    {
        SigningRecord first(recordPath(), productId());
        first.accept(QStringLiteral("product.json"), signedAt);
    }
    QFile reader(recordPath());
#ifdef Q_OS_WIN
    HANDLE held = INVALID_HANDLE_VALUE;
    if (unshared) {
        held = CreateFileW(
            reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(recordPath()).utf16()),
            GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        QVERIFY(held != INVALID_HANDLE_VALUE);
    }
#endif
    if (!unshared)
        QVERIFY(reader.open(QIODevice::ReadOnly));
    LogCapture log;
    SigningRecord record(recordPath(), productId());
    record.accept(QStringLiteral("version_list.json"), signedAt + 1);
    QThread::msleep(300);
    reader.close();
#ifdef Q_OS_WIN
    if (held != INVALID_HANDLE_VALUE)
        CloseHandle(held);
#endif
    record.waitUntilWritten();

    const SigningRecord result(recordPath(), productId());
    QCOMPARE(result.newest(QStringLiteral("product.json")), signedAt);
    QCOMPARE(result.newest(QStringLiteral("version_list.json")), signedAt + 1);
    QVERIFY2(log.debugLines().isEmpty(), qPrintable(log.debugLines().join(QLatin1Char('\n'))));
}

void TestSignedService::timesNotWrittenAreWrittenLater()
{
    // A lock that cannot be taken (here a folder left where the lock file
    // goes): the write gives up, the time is kept, and the next acceptance,
    // of the same file too, writes it. Meanwhile judging signatures does not
    // wait for the lock each time.
    {
        SigningRecord first(recordPath(), productId());
        first.accept(QStringLiteral("product.json"), signedAt);
    }
    const QString lockPath = recordPath() + QStringLiteral(".lock");
    QVERIFY(QDir().mkpath(lockPath));
    LogCapture log;
    SigningRecord record(recordPath(), productId());
    record.accept(QStringLiteral("product.json"), signedAt + 10);
    record.waitUntilWritten();
    QVERIFY2(log.debugLines()
                 == QStringList { QStringLiteral(
                                      "签名记录 %1 正被另一个程序写入，这次的签名时间稍后再记")
                                      .arg(QDir::toNativeSeparators(recordPath())) },
             qPrintable(log.debugLines().join(QLatin1Char('\n'))));

    QElapsedTimer judging;
    judging.start();
    const SigningRecord other(recordPath(), productId());
    for (const char *name : { "product.json", "version_list.json", "icon.png", "background.png" })
        other.newest(QLatin1String(name));
    QCOMPARE(other.newest(QStringLiteral("product.json")), signedAt);
    QVERIFY2(judging.elapsed() < 1000, qPrintable(QString::number(judging.elapsed())));

    QVERIFY(QDir().rmdir(lockPath));
    record.accept(QStringLiteral("product.json"), signedAt + 10);
    record.waitUntilWritten();
    QCOMPARE(other.newest(QStringLiteral("product.json")), signedAt + 10);
}

QTEST_GUILESS_MAIN(TestSignedService)
#include "tst_signedservice.moc"
