/*
 * Checks the command line of the built program, mostly by starting it as a child process and
 * reading its exit code and output. HttpFixtureServer plays the service inside the test, and
 * environment variables point the child at it, choose the signing key and move its data folder.
 * Since the server needs the test's event loop, a test waits with the QTRY macros while the child
 * is asking for files, and blocks only when no answer is due. Exit codes are 0 for success, 1 for
 * problems found by the check and 2 for refused arguments.
 */
#include "cli/commandline.h"

#include "httpfixtureserver.h"
#include "minisigner.h"
#include "net/networktimeout.h"
#include "net/servicesettings.h"
#include "testdata.h"

#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSslSocket>
#include <QtTest>

namespace {
// Splits at spaces only and knows no quotes, so an argument in the tables cannot contain a space;
// runs of spaces add no empty arguments.
QStringList words(const char *text)
{
    return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Where the build put the program, or its name beside this test.
QString helperExecutable()
{
    // A relative name is resolved against the test's own folder, not the working directory, so the
    // result does not depend on where the test is started. This needs the application object, so
    // it must not run during static initialization.
    const QString path = QStringLiteral(VELMORA_HELPER_EXECUTABLE);
    return QDir::isAbsolutePath(path) ? path
                                      : QDir(QCoreApplication::applicationDirPath()).filePath(path);
}
} // namespace

// The real executable, run the way a shell runs it: the console options must
// work without any display.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void wantsConsole_data();
    void wantsConsole();
    void windowArguments_data();
    void windowArguments();
    void console_data();
    void console();
    void versionNamesWhatTheProgramCarries();
    void olderFileRefusedInTheNextLaunch();
    void checkEndsWithinItsBound();
};

void TestCommandLine::wantsConsole_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("console");

    QTest::newRow("no option") << QStringList() << false;
    // Options of Qt that take a value: neither they nor their values ask for the console.
    QTest::newRow("Qt's own options") << words("-platform offscreen -style fusion") << false;
    QTest::newRow("--check") << words("--check") << true;
    QTest::newRow("--help after Qt's options") << words("-reverse --help") << true;
    QTest::newRow("-v") << words("-v") << true;
    // An unknown option alone goes the way of the window, which then refuses it on stderr, as the
    // windowArguments rows show.
    QTest::newRow("unknown option") << words("--frob") << false;
}

void TestCommandLine::wantsConsole()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, console);
    // The function is given the whole argument list, whose first entry is the program's name.
    arguments.prepend(QStringLiteral("velmora-helper"));
    QCOMPARE(CommandLine::wantsConsole(arguments), console);
}

void TestCommandLine::windowArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("refusal"); // on stderr; empty: the window opens

    QTest::newRow("-style fusion") << words("-style fusion") << QString();
    QTest::newRow("-reverse") << words("-reverse") << QString();
    // Both options take a value, so x and offscreen must not count as stray arguments; -reverse
    // takes none, so the word after it in the last row does.
    QTest::newRow("-qwindowtitle x -platform offscreen")
        << words("-qwindowtitle x -platform offscreen") << QString();
    QTest::newRow("unknown option") << words("--frob") << QStringLiteral("未知选项：--frob");
    QTest::newRow("stray argument")
        << words("-reverse extra") << QStringLiteral("无法识别的参数：extra");
}

void TestCommandLine::windowArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, refusal);

    // A service that never answers: the program that took its arguments asks
    // it for the product description, and waits.
    HttpFixtureServer server;
    HttpFixtureServer::Response stalled;
    stalled.stall = true;
    server.setResponse(QStringLiteral("/velmora/public/product.json"), stalled);

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("VELMORA_BASE_URL"),
                       server.baseUrl() + QStringLiteral("/velmora"));
    process.setProcessEnvironment(environment);
    process.start(helperExecutable(), arguments);
    QVERIFY(process.waitForStarted());

    if (refusal.isEmpty()) {
        // A request is the sign that the arguments were accepted. The macro runs the event loop
        // between its looks, which lets the server take the connection.
        QTRY_VERIFY_WITH_TIMEOUT(server.requestLines().size() == 1, 20000);
        QCOMPARE(process.state(), QProcess::Running);
        // The window would stay open for good, so the program is ended by force and the exit code
        // is not looked at.
        process.kill();
        QVERIFY(process.waitForFinished());
        return;
    }
    // A refusal has to end the program by itself; a window opened by mistake would run into the
    // time limit here.
    QTRY_VERIFY_WITH_TIMEOUT(process.state() == QProcess::NotRunning, 20000);
    QCOMPARE(process.exitCode(), 2);
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(err.contains(refusal), qPrintable(err));
    // Refused before anything was asked of the service.
    QCOMPARE(server.requestLines(), QStringList());
}

void TestCommandLine::console_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("stdoutStart");
    QTest::addColumn<QString>("stderrContains");
    QTest::addColumn<QByteArray>("signingKey"); // VELMORA_SIGNING_KEY; the files are signed
    QTest::addColumn<QString>("stdoutContains");

    // The expected line follows the build: a key compiled in is named by its ID, otherwise the
    // program says that signatures are not checked. The rows thus hold for both kinds of build.
    const SigningKey buildKey = ServiceSettings::compiledIn().signingKey;
    const QString buildKeyLine = buildKey.isNull()
        ? QStringLiteral("签名公钥：未设置，不校验服务文件的签名")
        : QStringLiteral("签名公钥：ID %1（编译时设置）").arg(buildKey.keyId());
    const QByteArray demoKey = MinisignSigner().publicKey().toLatin1();
    // The ID is written out here and again in the row for the signed service; both have to change
    // if the signer's default key does.
    const QString demoKeyLine =
        QStringLiteral("签名公钥：ID 99E6CC0386AC4575（由 VELMORA_SIGNING_KEY 设置）");

    // The version is spelled out in the four rows that print it and must be raised there together
    // with the program's; versionNamesWhatTheProgramCarries takes it from the build instead.
    QTest::newRow("--version") << words("--version") << 0
                               << QStringLiteral("velmora-helper 1.0.0\n") << QString()
                               << QByteArray() << buildKeyLine;
    QTest::newRow("-v") << words("-v") << 0 << QStringLiteral("velmora-helper 1.0.0\n") << QString()
                        << QByteArray() << QString();
    QTest::newRow("--help") << words("--help") << 0 << QStringLiteral("用法：") << QString()
                            << QByteArray() << buildKeyLine;
    QTest::newRow("--version with a key")
        << words("--version") << 0 << QStringLiteral("velmora-helper 1.0.0\n") << QString()
        << demoKey << demoKeyLine;
    QTest::newRow("--help with a key")
        << words("--help") << 0 << QStringLiteral("用法：") << QString() << demoKey << demoKeyLine;
    // A bad key is reported, with its value in quotes, but does not make --version fail: the
    // status stays 0.
    QTest::newRow("--version with a malformed key")
        << words("--version") << 0 << QStringLiteral("velmora-helper 1.0.0\n") << QString()
        << QByteArray("RWQ") << QStringLiteral("签名公钥设置无效：VELMORA_SIGNING_KEY=\"RWQ\"");
    QTest::newRow("--check, healthy service")
        << words("--check") << 0 << QStringLiteral("检查完成：没有发现问题") << QString()
        << QByteArray() << QString();
    // The numbers in the closing line belong to the files served by console(), where one picture
    // is named twice, as icon and as background. Changing those files may change the counts.
    QTest::newRow("--check, signed service")
        << words("--check") << 0 << QStringLiteral("签名公钥：ID 99E6CC0386AC4575") << QString()
        << demoKey << QStringLiteral("检查完成：没有发现问题，4 个文件的签名有效，2 条警告");
    // The word broken is for console() alone, which removes it before the launch and serves the
    // version list as missing.
    QTest::newRow("--check, broken service")
        << words("--check broken") << 1 << QStringLiteral("version_list.json：无法获取")
        << QString() << QByteArray() << QString();
    // The wrong option outweighs --check: status 2, and the message goes to stderr.
    QTest::newRow("unknown option with --check")
        << words("--check --frob") << 2 << QString() << QStringLiteral("frob") << QByteArray()
        << QString();
}

void TestCommandLine::console()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, stdoutStart);
    QFETCH(QString, stderrContains);
    QFETCH(QByteArray, signingKey);
    QFETCH(QString, stdoutContains);

    HttpFixtureServer server;
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    // Path on the server to content. The description can be built only now, since the picture's
    // address contains the server's port; %1 is that address and %2 the product ID this build
    // expects.
    const QHash<QString, QByteArray> files {
        { QStringLiteral("/img/p.png"), TestData::png(picture) },
        { QStringLiteral("/velmora/public/product.json"),
          QStringLiteral(R"({"id":"%2","icon":"%1/img/p.png","name":"P",
                           "backgroundImage":"%1/img/p.png","serviceContent":"",
                           "installContent":"","customServiceUrl":"http://cs.test/",
                           "customServiceUrl2":""})")
              .arg(server.baseUrl(), ServiceSettings::compiledIn().productId)
              .toUtf8() },
        { QStringLiteral("/velmora/public/version_list.json"),
          R"([{"id":"1","name":"A","url":"http://dl.test/a","price":"",
                           "prePrice":"","diffPrice":""}])" },
    };
    // Each file with its signature by the demo key beside it.
    const MinisignSigner demo;
    for (auto file = files.cbegin(); file != files.cend(); ++file) {
        // The signature lies at the file's path with .minisig added, and is made for the bare file
        // name: /img/p.png is signed as p.png.
        server.setResponse(file.key(), 200, file.value());
        server.setResponse(file.key() + QStringLiteral(".minisig"), 200,
                           demo.sign(file.value(), file.key().section(QLatin1Char('/'), -1)));
    }
    // Also shortens the list, so the broken run counts as a plain --check in the last comparison
    // below and must keep stderr empty too.
    const bool broken = arguments.removeAll(QStringLiteral("broken")) > 0;

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // No display at all, and a platform that would need one.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // A program that set up its window system before looking at the console options would abort
    // here, so a normal exit shows that it did not.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("VELMORA_BASE_URL"),
                       server.baseUrl() + QStringLiteral("/velmora"));
    environment.insert(QStringLiteral("VELMORA_NETWORK_TIMEOUT"), QStringLiteral("5"));
    // Set in rows without a key as well, so that a key in the tester's own environment does not
    // reach the child.
    environment.insert(QStringLiteral("VELMORA_SIGNING_KEY"), QString::fromLatin1(signingKey));
    // The check reads the user's record of accepted signatures: this run's
    // own, empty one.
    QTemporaryDir dataHome;
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome.path());
    process.setProcessEnvironment(environment);
    // Comes after the loop, so that it takes the place of the good answer set there.
    if (broken)
        server.setResponse(QStringLiteral("/velmora/public/version_list.json"), 404, "gone");

    // The fixture server answers from this thread's event loop.
    process.start(helperExecutable(), arguments);
    QVERIFY(process.waitForStarted());
    // waitForFinished() would block the event loop, the requests of --check would get no answer,
    // and each run would end in timeouts.
    QTRY_VERIFY_WITH_TIMEOUT(process.state() == QProcess::NotRunning, 20000);

    // Lines end as the platform's text files do: "\r\n" on Windows.
    const auto text = [](const QByteArray &bytes) {
        return QString::fromUtf8(bytes).replace(QLatin1String("\r\n"), QLatin1String("\n"));
    };
    const QString out = text(process.readAllStandardOutput());
    const QString err = text(process.readAllStandardError());
    // Checked first, because an exit code means nothing after a crash.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == status, qPrintable(out + err));
    QVERIFY2(out.startsWith(stdoutStart), qPrintable(out));
    QVERIFY2(err.contains(stderrContains), qPrintable(err));
    QVERIFY2(out.contains(stdoutContains), qPrintable(out));
    if (arguments.contains(QStringLiteral("--help")))
        QVERIFY(out.contains(QStringLiteral("--check")));
    // The check says each problem once, on stdout; the request log stays quiet.
    if (arguments == QStringList { QStringLiteral("--check") })
        QCOMPARE(err, QString());
}

// On Windows the program ships its own Qt and OpenSSL beside it, the same
// files this test loads: --version names them. Elsewhere they are the
// system's, and --version gives the program's version alone.
void TestCommandLine::versionNamesWhatTheProgramCarries()
{
    QProcess process;
    process.start(helperExecutable(), { QStringLiteral("--version") });
    // Blocking is fine here: --version asks nothing of a server in this test.
    QVERIFY(process.waitForFinished(20000));
    QCOMPARE(process.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(process.readAllStandardOutput())
                                  .replace(QLatin1String("\r\n"), QLatin1String("\n"))
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The version, then which key checks the service's files (tested with
    // the key settings above).
    QStringList expected { QStringLiteral("velmora-helper " VELMORA_VERSION), lines.value(1) };
    // The second line was copied from the output into the expected list, so the comparison at the
    // end accepts it whatever it says; its start is checked here instead. value(1) gives an empty
    // string when the line is missing, which fails this check rather than crashing.
    QVERIFY2(lines.value(1).startsWith(QStringLiteral("签名公钥：")),
             qPrintable(lines.join(QLatin1Char('|'))));
#ifdef Q_OS_WIN
    // Asks the library loaded at run time, as qVersion() does below, not the headers the test was
    // built with.
    const QString openSsl = QSslSocket::sslLibraryVersionString();
    QVERIFY(openSsl.startsWith(QLatin1String("OpenSSL 3.")));
    expected.append(QStringLiteral("Qt %1, %2").arg(QLatin1String(qVersion()), openSsl));
#endif
    // Compares the whole list, so a surplus line fails as well: elsewhere than on Windows there
    // are exactly two.
    QCOMPARE(lines, expected);
}

void TestCommandLine::olderFileRefusedInTheNextLaunch()
{
#ifdef Q_OS_WIN
    QSKIP("Under Wine the Windows stage checks where the record lands");
#endif
    // Two launches of the program that share the user's application-data
    // folder (XDG_DATA_HOME): the first takes the vendor's newest files and
    // records when they were signed; the second is served an older,
    // validly signed version list, and refuses it.
    const QString productId = ServiceSettings::compiledIn().productId;
    // An hour ago, in whole seconds, so the time of signing does not lie in the future when the
    // program reads it.
    const qint64 signedAt = QDateTime::currentSecsSinceEpoch() - 3600;
    HttpFixtureServer server;
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const MinisignSigner vendor;
    // Serves a file and its matching signature with a chosen signing time. A second call for the
    // same path replaces both, which is how the list grows older between the launches.
    const auto serve = [&](const QString &path, const QByteArray &file, qint64 timestamp) {
        MinisignSigner::Fields fields;
        fields.timestamp = timestamp;
        server.setResponse(path, 200, file);
        server.setResponse(path + QStringLiteral(".minisig"), 200,
                           vendor.sign(file, path.section(QLatin1Char('/'), -1), fields));
    };
    serve(QStringLiteral("/velmora/public/product.json"),
          QStringLiteral(R"({"id":"%2","name":"P","icon":"%1/img/p.png",)"
                         R"("backgroundImage":"%1/img/p.png"})")
              .arg(server.baseUrl(), productId)
              .toUtf8(),
          signedAt);
    const QString listPath = QStringLiteral("/velmora/public/version_list.json");
    serve(listPath, R"([{"id":"2","name":"B","url":"https://dl.test/2.0.exe"}])", signedAt);
    serve(QStringLiteral("/img/p.png"), TestData::png(picture), signedAt);

    // Both launches get this folder, and it starts empty, so the second can know of the newer list
    // only through the record left by the first.
    QTemporaryDir dataHome;
    QVERIFY(dataHome.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("VELMORA_BASE_URL"),
                       server.baseUrl() + QStringLiteral("/velmora"));
    environment.insert(QStringLiteral("VELMORA_SIGNING_KEY"), vendor.publicKey());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome.path());
    const QString record =
        dataHome.filePath(QStringLiteral("velmora-helper/signing-record-%1.json").arg(productId));
    // Reads the file anew at each call. While it is missing or not yet complete JSON the result is
    // an empty object, so the wait below simply goes on.
    const auto recorded = [&record] {
        QFile file(record);
        if (!file.open(QIODevice::ReadOnly))
            return QJsonObject();
        return QJsonDocument::fromJson(file.readAll()).object();
    };

    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(helperExecutable(), QStringList());
    QVERIFY(first.waitForStarted());
    // Waits for the record itself, not for the requests, since killing the program earlier could
    // lose it. JSON numbers are doubles, which hold a time in seconds exactly.
    QTRY_COMPARE_WITH_TIMEOUT(recorded()
                                  .value(QStringLiteral("newestSigningTimes"))
                                  .toObject()
                                  .value(QStringLiteral("version_list.json"))
                                  .toDouble(),
                              double(signedAt), 20000);
    QCOMPARE(recorded().value(QStringLiteral("product")).toString(), productId);
    first.kill();
    // The first launch must be gone before the older list is served, or it could fetch that list
    // itself and touch the record.
    QVERIFY(first.waitForFinished());

    // Signed 86400 seconds before the first list. The signature is valid for this content, so only
    // the signing time can give a reason to refuse it.
    serve(listPath, R"([{"id":"1","name":"A","url":"http://dl.test/1.0.exe"}])",
          signedAt - 24 * 60 * 60);
    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(helperExecutable(), QStringList());
    QVERIFY(second.waitForStarted());
    QString err;
    const QString refusal = QStringLiteral("version_list.json 是旧文件");
    // Each read empties the buffer and returns only what is new, so the pieces are collected; a
    // message that arrives in two parts would otherwise be missed.
    QTRY_VERIFY_WITH_TIMEOUT(
        (err += QString::fromUtf8(second.readAllStandardError())).contains(refusal), 20000);
    second.kill();
    QVERIFY(second.waitForFinished());
    // The record keeps the newer time.
    QCOMPARE(recorded()
                 .value(QStringLiteral("newestSigningTimes"))
                 .toObject()
                 .value(QStringLiteral("version_list.json"))
                 .toDouble(),
             double(signedAt));
}

// However long the service's host name takes to look up, the check ends
// within the sum of its requests' limits: Qt's host-name lookups cannot be
// interrupted, and the program no longer waits for them on its way out.
void TestCommandLine::checkEndsWithinItsBound()
{
#ifndef VELMORA_SLOWDOWN_LIBRARY
    QSKIP("the lookup is held up by a library preloaded into Linux programs");
#else
    HttpFixtureServer server;
    const QString slowHost = QStringLiteral("slow-lookup.velmora.test");
    constexpr int limitSeconds = 1;
    QTemporaryDir work;
    // The preloaded library is told to write this file, and its appearance starts the clock below.
    const QString held = work.filePath(QStringLiteral("held"));

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(VELMORA_SLOWDOWN_LIBRARY));
    // AddressSanitizer stops a program that has another library loaded ahead of it, as LD_PRELOAD
    // does. The setting is appended after a colon, so options already given stay in force.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       environment.value(QStringLiteral("ASAN_OPTIONS"))
                           + QStringLiteral(":verify_asan_link_order=0"));
    environment.insert(QStringLiteral("VELMORA_SLOW_HOST"), slowHost);
    // A full minute, so that a program which waits for the lookup overruns the bound clearly.
    environment.insert(QStringLiteral("VELMORA_SLOW_HOST_MS"), QStringLiteral("60000"));
    environment.insert(QStringLiteral("VELMORA_SLOWDOWN_LOG"), held);
    // Only the host name is replaced; the port is the fixture server's, so a request that got past
    // the lookup would show up there.
    environment.insert(
        QStringLiteral("VELMORA_BASE_URL"),
        QStringLiteral("http://%1:%2/velmora").arg(slowHost).arg(QUrl(server.baseUrl()).port()));
    environment.insert(QStringLiteral("VELMORA_NETWORK_TIMEOUT"), QString::number(limitSeconds));
    process.setProcessEnvironment(environment);
    process.start(helperExecutable(), { QStringLiteral("--check") });
    QVERIFY(process.waitForStarted());
    // From the moment the lookup is held up.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(held), 20000);
    // Started only now, so that loading the program does not count against the bound.
    QElapsedTimer sinceHeld;
    sinceHeld.start();

    // The description and the version list are asked for, one after the
    // other, each for at most its whole limit.
    const qint64 boundMs = 2 * NetworkTimeout::totalFactor * limitSeconds * 1000;
    // Waits 10 seconds beyond the bound, so that a late end is still seen and reported with its
    // real duration by the next check, which allows only 1 second.
    QTRY_VERIFY_WITH_TIMEOUT(process.state() == QProcess::NotRunning, boundMs + 10000);
    QVERIFY2(sinceHeld.elapsed() < boundMs + 1000,
             qPrintable(QString::number(sinceHeld.elapsed())));
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // Files that cannot be fetched are problems found by the check, not a crash or a usage error.
    QCOMPARE(process.exitCode(), 1);
    QVERIFY2(out.contains(QStringLiteral("product.json：无法获取"))
                 && out.contains(QStringLiteral("version_list.json：无法获取"))
                 && out.contains(QStringLiteral("检查完成：发现 2 个问题")),
             qPrintable(out));
    // Both requests ended while still looking for the host, so nothing reached the server.
    QCOMPARE(server.requestLines(), QStringList());
#endif
}

// The test itself runs without a window system, like the console options it checks; the launches
// that open a window choose the offscreen platform for themselves.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
