/*
 * Checks the command line on two levels. The first asks CommandLine::wantsWindow() directly which
 * arguments lead to a window; the second starts the built executable and compares its exit status
 * and output. For the second, a server in this process supplies the product, the version list and
 * a picture, and the environment points the program at it. Server and test share one thread, so
 * the test has to keep its event loop running while the program works.
 */
#include "app/commandline.h"

#include "httpfixtureserver.h"
#include "testdata.h"

#include <QProcess>
#include <QtTest>

namespace {
// Splits at spaces and drops empty parts: "-platform offscreen -reverse" becomes three arguments.
// An argument that itself holds a space cannot be written this way.
QStringList words(const char *text)
{
    return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}
} // namespace

// The real executable, run the way a shell runs it: the console options must
// work without any display.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void wantsWindow_data();
    void wantsWindow();
    void console_data();
    void console();
};

void TestCommandLine::wantsWindow_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("window");

    QTest::newRow("no option") << QStringList() << true;
    QTest::newRow("Qt's own options") << words("-platform offscreen -reverse") << true;
    QTest::newRow("--check") << words("--check") << false;
    QTest::newRow("--help") << words("--help") << false;
    QTest::newRow("-v") << words("-v") << false;
    QTest::newRow("unknown option") << words("--frob") << false;
    QTest::newRow("stray argument") << words("extra") << false;
}

void TestCommandLine::wantsWindow()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, window);
    // The program's name comes first, as in a real argument list. The rows leave it out, and
    // QProcess in console() takes it separately.
    arguments.prepend(QStringLiteral("velmora-helper"));
    QCOMPARE(CommandLine::wantsWindow(arguments), window);
}

void TestCommandLine::console_data()
{
    QTest::addColumn<QStringList>("arguments");
    // The rows expect 0 when the request was carried out, 1 when the check finds a problem and 2
    // for an option the program does not know.
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("stdoutStart");
    QTest::addColumn<QString>("stderrContains");

    QTest::newRow("--version") << words("--version") << 0
                               << QStringLiteral("velmora-helper 1.0.0\n") << QString();
    QTest::newRow("-v") << words("-v") << 0 << QStringLiteral("velmora-helper 1.0.0\n")
                        << QString();
    QTest::newRow("--help") << words("--help") << 0 << QStringLiteral("用法：") << QString();
    QTest::newRow("--check, healthy service")
        << words("--check") << 0 << QStringLiteral("检查完成：没有发现问题") << QString();
    QTest::newRow("--check, broken service")
        << words("--check broken") << 1 << QStringLiteral("version_list.json：无法获取")
        << QString();
    QTest::newRow("unknown option") << words("--frob") << 2 << QString() << QStringLiteral("frob");
}

void TestCommandLine::console()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, stdoutStart);
    QFETCH(QString, stderrContains);

    HttpFixtureServer server;
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    server.setResponse(QStringLiteral("/img/p.png"), 200, TestData::png(picture), "image/png");
    // arg() replaces both occurrences of "%1", so icon and background lead to the one picture
    // served above.
    server.setResponse(QStringLiteral("/velmora/public/product.json"), 200,
                       QStringLiteral(R"({"id":"88","icon":"%1/img/p.png","name":"P",
                           "backgroundImage":"%1/img/p.png","serviceContent":"",
                           "installContent":"","customServiceUrl":"http://cs.test/",
                           "customServiceUrl2":""})")
                           .arg(server.baseUrl())
                           .toUtf8());
    server.setResponse(QStringLiteral("/velmora/public/version_list.json"), 200,
                       R"([{"id":"1","name":"A","url":"http://dl.test/a","price":"",
                           "prePrice":"","diffPrice":""}])");
    // "broken" is a mark for this test, not an argument of the program: once removed, "--check
    // broken" runs as plain "--check", and the mark selects the 404 below.
    const bool broken = arguments.removeAll(QStringLiteral("broken")) > 0;

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // No display at all, and a platform that would need one.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("VELMORA_BASE_URL"),
                       server.baseUrl() + QStringLiteral("/velmora"));
    environment.insert(QStringLiteral("VELMORA_NETWORK_TIMEOUT"), QStringLiteral("5"));
    process.setProcessEnvironment(environment);
    if (broken)
        server.setResponse(QStringLiteral("/velmora/public/version_list.json"), 404, "gone");

    // The fixture server answers from this thread's event loop.
    process.start(QStringLiteral(VELMORA_HELPER_EXECUTABLE), arguments);
    QVERIFY(process.waitForStarted());
    // Looks at the state again and again while running the event loop. A blocking
    // waitForFinished() would keep the server from answering the program it waits for.
    QTRY_VERIFY_WITH_TIMEOUT(process.state() == QProcess::NotRunning, 20000);

    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    const QString err = QString::fromUtf8(process.readAllStandardError());
    // Comes before the status check, since an exit code means something only after a normal exit.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == status, qPrintable(out + err));
    QVERIFY2(out.startsWith(stdoutStart), qPrintable(out));
    QVERIFY2(err.contains(stderrContains), qPrintable(err));
    if (arguments.contains(QStringLiteral("--help")))
        QVERIFY(out.contains(QStringLiteral("--check")));
}

// A QCoreApplication is enough: QImage and QProcess need no display, so the test itself runs
// without one too.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
