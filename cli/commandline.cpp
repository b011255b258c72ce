/*
 * Decides whether the program's start belongs to the console or the window, and carries out the
 * console part. wantsConsole() scans the raw arguments; runInConsole() parses them properly, then
 * prints help, version or an error, or runs ServiceCheck and passes its status on.
 * acceptsWindowArguments() serves the window's start and refuses leftovers. The signing-key text
 * and the check use the same message filter and the same outerMessageHandler, so the key text has
 * to be finished before the check installs the filter.
 */
#include "cli/commandline.h"

#include "cli/servicecheck.h"
#include "net/servicesettings.h"
#include "net/webaddress.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#ifdef Q_OS_WIN
#include <QSslSocket>
#endif
#include <QTextStream>

#include <cstdio>

namespace {

const QString checkOption = QStringLiteral("check");

QtMessageHandler outerMessageHandler = nullptr;

// The check's findings say, once and on stdout, what the request log would
// repeat on stderr: debug lines are dropped while it runs.
void withoutDebugLines(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Null until the first installation has returned; a message logged in that gap is dropped
    // instead of going through a null pointer.
    if (type != QtDebugMsg && outerMessageHandler)
        outerMessageHandler(type, context, message);
}

// Which key checks the service's files: the build's, VELMORA_SIGNING_KEY's,
// or none; a malformed setting says why.
QString signingKeyText()
{
    // Must not run while withoutDebugLines is already installed: the filter would become its own
    // outer handler, and the first warning would call it without end. runInConsole() keeps to this
    // by asking for the text only before it installs the filter for the check.
    const QtMessageHandler previous = qInstallMessageHandler(withoutDebugLines);
    outerMessageHandler = previous;
    QString text;
    try {
        const SigningKey key = ServiceSettings::signingKeyFromEnvironment();
        if (key.isNull()) {
            text = QStringLiteral("签名公钥：未设置，不校验服务文件的签名");
        } else {
            // An unset variable counts as empty too, so either case gives the second wording once
            // there is a key.
            const bool fromVariable = !qEnvironmentVariableIsEmpty(SigningKey::environmentVariable);
            text = QStringLiteral("签名公钥：ID %1（%2），只接受用它签名的服务文件")
                       .arg(key.keyId(),
                            fromVariable ? QStringLiteral("由 %1 设置")
                                               .arg(QLatin1String(SigningKey::environmentVariable))
                                         : QStringLiteral("编译时设置"));
        }
    } catch (const std::exception &error) {
        text = QString::fromUtf8(error.what());
    }
    qInstallMessageHandler(previous);
    return text;
}

struct Parser
{
    // Declared before the two options: members are initialised in this order, and both
    // initialisers call into parser.
    QCommandLineParser parser;
    QCommandLineOption help;
    QCommandLineOption version;

    Parser()
        : help(parser.addHelpOption())
        , version(parser.addVersionOption())
    {
        const ServiceSettings compiledIn = ServiceSettings::compiledIn();
        // The key text goes in with the last arg() call, so a percent sign in it cannot be taken
        // for a place marker.
        parser.setApplicationDescription(
            QStringLiteral("下载助手：不带选项时打开窗口，列出产品的版本并提供下载链接。\n"
                           "服务地址由环境变量 VELMORA_BASE_URL 设置，网络超时（秒）由 "
                           "VELMORA_NETWORK_TIMEOUT 设置，签名公钥（minisign.pub 的第二行）由 "
                           "VELMORA_SIGNING_KEY 设置。\n"
                           "本程序服务的产品：%1；默认服务地址：%2；默认网络超时：%3 秒。\n%4")
                .arg(compiledIn.productId,
                     WebAddress::shown(WebAddress::fromText(compiledIn.baseUrl)))
                .arg(compiledIn.timeoutSeconds)
                .arg(signingKeyText()));
        parser.addOption(QCommandLineOption(
            checkOption,
            QStringLiteral(
                "不打开窗口，检查所配置的服务：获取产品信息、版本列表和两张图片，"
                "设置了签名公钥时还校验每个文件的签名，"
                "每个问题输出一行，最后输出一行总结。没有问题时退出码为 0，有问题时为 1。")));
        // Makes -check mean --check, as wantsConsole() expects. By default Qt would take it apart
        // into -c, -h, -e, -c and -k.
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    }
};

void setApplicationIdentity()
{
    QCoreApplication::setApplicationName(QStringLiteral("velmora-helper"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));
}

} // namespace

namespace CommandLine {

bool wantsConsole(const QStringList &arguments)
{
    static const QStringList consoleOptions = {
        QStringLiteral("--help"),   QStringLiteral("-help"),      QStringLiteral("-h"),
        QStringLiteral("-?"),       QStringLiteral("--help-all"), QStringLiteral("--version"),
        QStringLiteral("-version"), QStringLiteral("-v"),         QStringLiteral("--check"),
        QStringLiteral("-check"),
    };
    // Starts past argv[0] and compares whole words: --check matches, --check=1 does not.
    for (int i = 1; i < arguments.size(); ++i) {
        if (consoleOptions.contains(arguments.at(i)))
            return true;
    }
    return false;
}

int runInConsole(const QStringList &arguments)
{
    setApplicationIdentity();
    Parser command;
    QTextStream out(stdout);
    QTextStream err(stderr);
    out.setCodec("UTF-8");
    err.setCodec("UTF-8");

    // parse() only records an error, where process() would print it and end the program itself;
    // the wording and status 2 are decided here.
    if (!command.parser.parse(arguments)) {
        err << command.parser.errorText() << '\n'
            << QStringLiteral("用法见 %1 --help").arg(QCoreApplication::applicationName()) << '\n';
        return 2;
    }
    if (command.parser.isSet(command.help)) {
        out << command.parser.helpText();
        return 0;
    }
    if (command.parser.isSet(command.version)) {
        out << QCoreApplication::applicationName() << ' ' << QCoreApplication::applicationVersion()
            << '\n'
            << signingKeyText() << '\n';
#ifdef Q_OS_WIN
        // On Windows the program carries its own Qt and OpenSSL: which ones.
        const QString openSsl = QSslSocket::sslLibraryVersionString();
        out << "Qt " << qVersion() << ", "
            << (openSsl.isEmpty() ? QStringLiteral("OpenSSL 未找到") : openSsl) << '\n';
#endif
        return 0;
    }
    // Tested after help and version, so "--help extra" prints the help and returns 0, while
    // "--check extra" returns 2. Words after a bare -- arrive here too, even --check.
    if (!command.parser.positionalArguments().isEmpty()) {
        err << QStringLiteral("无法识别的参数：%1")
                   .arg(command.parser.positionalArguments().join(QLatin1Char(' ')))
            << '\n'
            << QStringLiteral("用法见 %1 --help").arg(QCoreApplication::applicationName()) << '\n';
        return 2;
    }
    outerMessageHandler = qInstallMessageHandler(withoutDebugLines);
    // Keeps a reference to out, which therefore has to outlive it.
    ServiceCheck check(out);
    const int status = check.run();
    qInstallMessageHandler(outerMessageHandler);
    return status;
}

bool acceptsWindowArguments(const QStringList &arguments)
{
    const QStringList left = arguments.mid(1);
    if (left.isEmpty())
        return true;
    QTextStream err(stderr);
    err.setCodec("UTF-8");
    // Only the first leftover is named; its leading dash decides between the two wordings.
    const QString &first = left.first();
    err << (first.startsWith(QLatin1Char('-')) ? QStringLiteral("未知选项：%1").arg(first)
                                               : QStringLiteral("无法识别的参数：%1").arg(first))
        << '\n'
        << QStringLiteral("用法见 %1 --help").arg(QCoreApplication::applicationName()) << '\n';
    return false;
}

} // namespace CommandLine
