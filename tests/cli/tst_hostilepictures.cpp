#include "craftedpictures.h"
#include "httpfixtureserver.h"
#include "measuredprocess.h"
#include "testdata.h"

#include <QDir>
#include <QtTest>

using namespace CraftedPictures;

namespace {

// Where the build put the program, or its name beside this test.
QString helperExecutable()
{
    const QString path = QStringLiteral(VELMORA_HELPER_EXECUTABLE);
    return QDir::isAbsolutePath(path) ? path
                                      : QDir(QCoreApplication::applicationDirPath()).filePath(path);
}

QByteArray ordinaryPicture()
{
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    return TestData::png(picture);
}

// Encoding a picture this size takes a second: once for all the rows.
const QByteArray &progressive4096()
{
    static const QByteArray bytes = jpeg(QSize(4096, 4096), true); // 10 scans
    return bytes;
}

double mebibytes(qint64 kibibytes)
{
    return kibibytes / 1024.0;
}

} // namespace

// The real program checks a service whose icon is a hostile picture, one
// child process per picture: what the check says of the picture, and what
// the check costs, its peak memory and its time, against the same check of
// a service with an ordinary icon. Each picture is the harmful kind, so that
// a reader that decoded it would take hundreds of megabytes or minutes.
class TestHostilePictures : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void check_data();
    void check();

private:
    MeasuredProcess::Outcome runCheck(const QByteArray &icon, int deadlineMs);

    HttpFixtureServer m_server;
    MeasuredProcess::Outcome m_ordinary;
};

MeasuredProcess::Outcome TestHostilePictures::runCheck(const QByteArray &icon, int deadlineMs)
{
    m_server.setResponse(QStringLiteral("/img/icon"), 200, icon, "application/octet-stream");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VELMORA_BASE_URL"),
                       m_server.baseUrl() + QStringLiteral("/velmora"));
    environment.insert(QStringLiteral("VELMORA_SIGNING_KEY"), QString());
    return MeasuredProcess::run(helperExecutable(), { QStringLiteral("--check") }, environment,
                                deadlineMs);
}

void TestHostilePictures::initTestCase()
{
    m_server.setResponse(QStringLiteral("/velmora/public/product.json"), 200,
                         QStringLiteral(R"({"id":"88","icon":"%1/img/icon","name":"P",
                                          "backgroundImage":"%1/img/background",
                                          "serviceContent":"","installContent":"",
                                          "customServiceUrl":"https://cs.test/",
                                          "customServiceUrl2":""})")
                             .arg(m_server.baseUrl())
                             .toUtf8());
    m_server.setResponse(QStringLiteral("/velmora/public/version_list.json"), 200,
                         R"([{"id":"1","name":"A","url":"https://dl.test/a","price":"",
                             "prePrice":"","diffPrice":""}])");
    m_server.setResponse(QStringLiteral("/img/background"), 200, ordinaryPicture(), "image/png");

    m_ordinary = runCheck(ordinaryPicture(), 60000);
    QVERIFY2(m_ordinary.finished && m_ordinary.exitCode == 0,
             QByteArray(m_ordinary.out + m_ordinary.err).constData());
    qInfo("an ordinary icon: %.1f MiB at the peak, %.2f s", mebibytes(m_ordinary.peakKiB),
          m_ordinary.elapsedMs / 1000.0);
}

void TestHostilePictures::check_data()
{
    QTest::addColumn<QByteArray>("icon");
    QTest::addColumn<QString>("finding"); // the check's line; empty: no finding
    QTest::addColumn<int>("extraMiB"); // peak memory allowed beyond the ordinary check
    QTest::addColumn<int>("extraSeconds"); // time allowed beyond it

    const QString refused = QStringLiteral("的图片超出上限，不会解码（");
    const QString undecodable = QStringLiteral("的图片无法解码（");
    // Refused pictures are never decoded: a few megabytes to download and
    // walk, nothing near the 64 MiB of a 4096 × 4096 picture.
    const int walked = 24;

    QTest::newRow("ICO claiming 16 x 16, holding a PNG of 12000 x 12000")
        << ico({ { QSize(16, 16), png(QSize(12000, 12000), 8, 0) } })
        << refused + QStringLiteral("ICO 第 1 个图标中的 PNG 尺寸 12000 × 12000 像素超过上限")
        << walked << 5;
    QTest::newRow("GIF of a 16000 x 6000 screen, one 1 x 1 frame")
        << gif(QSize(16000, 6000), { { QRect(0, 0, 1, 1), gifPixels(1) } })
        << refused + QStringLiteral("GIF 画布尺寸 16000 × 6000 像素超过上限") << walked << 5;
    QTest::newRow("GIF frame whose codes stand for 4000 million pixels")
        << gif(QSize(64, 64), { { QRect(0, 0, 64, 64), gifPixels(4000000000) } })
        << refused + QStringLiteral("GIF 第 1 帧的 LZW 数据展开为超过") << walked << 5;
    QTest::newRow("progressive JPEG of 4096 x 4096, 6000 scans")
        << withRepeatedLastScan(progressive4096(), 5990)
        << refused + QStringLiteral("JPEG 的扫描超过 100 个") << walked << 5;
    // Just under the 8 MB a libpng build may keep of one chunk.
    QTest::newRow("PNG of ten text chunks inflating to 7.9 MB each")
        << png(QSize(16, 16), 8, 6, false, QVector<PngChunk>(10, zTXt(7900000)).toList())
        << refused + QStringLiteral("图片附带的元数据（文本、ICC 配置文件等）超过") << walked << 5;
    QTest::newRow("JPEG of 200000 comments")
        << withSegments(jpeg(QSize(64, 48), false), 0xfe, 200000, QByteArray())
        << refused + QStringLiteral("图片附带的元数据段超过 1000 个") << walked << 5;
    QTest::newRow("TIFF") << QByteArray("II*\0\x08\0\0\0", 8) + QByteArray(4096, '\0')
                          << undecodable
            + QStringLiteral("不是 PNG、JPEG、GIF、BMP、ICO 或 CUR 图片")
                          << walked << 5;

    // At the limits: decoded, or tried and failed, at the cost of the
    // largest picture allowed.
    const QByteArray largest = png(QSize(4096, 4096));
    QTest::newRow("PNG of 4096 x 4096") << largest << QString() << 100 << 20;
    QTest::newRow("PNG of 4096 x 4096, cut in half")
        << largest.left(largest.size() / 2) << undecodable + QStringLiteral("图片无法解码") << 100
        << 20;
    QTest::newRow("progressive JPEG of 4096 x 4096, 100 scans")
        << withRepeatedLastScan(progressive4096(), 90) << QString() << 180 << 20;
}

void TestHostilePictures::check()
{
    QFETCH(QByteArray, icon);
    QFETCH(QString, finding);
    QFETCH(int, extraMiB);
    QFETCH(int, extraSeconds);

    const qint64 allowedMs = m_ordinary.elapsedMs + extraSeconds * 1000;
    const MeasuredProcess::Outcome outcome = runCheck(icon, int(allowedMs) + 10000);
    const QString out = QString::fromUtf8(outcome.out);
    qInfo("%.1f MiB at the peak, %.2f s", mebibytes(outcome.peakKiB), outcome.elapsedMs / 1000.0);
    QVERIFY2(outcome.finished, "killed at the deadline");

    // What the vendor reads: the icon named, and why it is not shown.
    if (finding.isEmpty()) {
        QCOMPARE(outcome.exitCode, 0);
        QVERIFY2(out.contains(QStringLiteral("没有发现问题")), qPrintable(out));
    } else {
        QCOMPARE(outcome.exitCode, 1);
        QVERIFY2(out.contains(QStringLiteral("product.json：\"icon\" ") + finding),
                 qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("发现 1 个问题")), qPrintable(out));
    }

    QVERIFY2(outcome.elapsedMs <= allowedMs,
             qPrintable(QStringLiteral("%1 ms, ordinary %2 ms")
                            .arg(outcome.elapsedMs)
                            .arg(m_ordinary.elapsedMs)));
    if (m_ordinary.peakKiB == 0)
        QSKIP("this system does not report a child's peak memory");
    QVERIFY2(outcome.peakKiB <= m_ordinary.peakKiB + extraMiB * 1024,
             qPrintable(QStringLiteral("%1 MiB, ordinary %2 MiB")
                            .arg(mebibytes(outcome.peakKiB), 0, 'f', 1)
                            .arg(mebibytes(m_ordinary.peakKiB), 0, 'f', 1)));
}

QTEST_GUILESS_MAIN(TestHostilePictures)
#include "tst_hostilepictures.moc"
