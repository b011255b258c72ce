/*
 * Decides from the argument list whether the window opens or a console action runs, and carries
 * out the latter. Both functions set the application's name and version and parse afresh with a
 * Parser of their own, so one option table governs both and no parse result is shared.
 * runInConsole is meant for arguments that wantsWindow has turned down: it has no branch for
 * opening a window.
 */
#include "app/commandline.h"

#include "app/servicecheck.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

namespace {

// Options that QGuiApplication and QApplication take for themselves; they
// are accepted, and left to Qt, when the program opens its window.
const QStringList qtOptionsWithValue = {
    QStringLiteral("platform"),        QStringLiteral("platformpluginpath"),
    QStringLiteral("platformtheme"),   QStringLiteral("plugin"),
    QStringLiteral("qwindowgeometry"), QStringLiteral("qwindowicon"),
    QStringLiteral("qwindowtitle"),    QStringLiteral("style"),
    QStringLiteral("stylesheet"),      QStringLiteral("session"),
    QStringLiteral("display"),         QStringLiteral("geometry"),
};
const QStringList qtFlags = {
    QStringLiteral("reverse"), QStringLiteral("widgetcount"), QStringLiteral("nograb"),
    QStringLiteral("dograb"),  QStringLiteral("sync"),
};

const QString checkOption = QStringLiteral("check");

struct Parser
{
    // Declared first because members are initialised in this order, and help and version come from
    // calls on it.
    QCommandLineParser parser;
    QCommandLineOption help;
    QCommandLineOption version;

    Parser()
        : help(parser.addHelpOption())
        , version(parser.addVersionOption())
    {
        parser.setApplicationDescription(
            QStringLiteral("下载助手：不带选项时打开窗口，列出产品的版本并提供下载链接。\n"
                           "服务地址由环境变量 VELMORA_BASE_URL 设置，网络超时（秒）由 "
                           "VELMORA_NETWORK_TIMEOUT 设置。"));
        parser.addOption(QCommandLineOption(
            checkOption,
            QStringLiteral(
                "不打开窗口，检查所配置的服务：获取产品信息、版本列表和两张图片，"
                "每个问题输出一行，最后输出一行总结。没有问题时退出码为 0，有问题时为 1。")));
        // Qt would otherwise read -platform as the compacted short options -p, -l, -a and so on;
        // here it means --platform.
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        for (const QString &name : qtOptionsWithValue) {
            // The value name makes the option take an argument: in "-platform offscreen" the
            // second word belongs to the option, where it would otherwise be positional and make
            // wantsWindow return false.
            QCommandLineOption option(name, QString(), QStringLiteral("value"));
            option.setFlags(QCommandLineOption::HiddenFromHelp);
            parser.addOption(option);
        }
        for (const QString &name : qtFlags) {
            QCommandLineOption option(name);
            option.setFlags(QCommandLineOption::HiddenFromHelp);
            parser.addOption(option);
        }
    }
};

void setApplicationIdentity()
{
    QCoreApplication::setApplicationName(QStringLiteral("velmora-helper"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));
}

} // namespace

namespace CommandLine {

bool wantsWindow(const QStringList &arguments)
{
    setApplicationIdentity();
    Parser command;
    // parse() only reports failure and leaves help and version to the caller, so asking here
    // prints nothing and cannot end the process.
    return command.parser.parse(arguments) && !command.parser.isSet(command.help)
        && !command.parser.isSet(command.version) && !command.parser.isSet(checkOption)
        && command.parser.positionalArguments().isEmpty();
}

int runInConsole(const QStringList &arguments)
{
    setApplicationIdentity();
    Parser command;
    QTextStream out(stdout);
    QTextStream err(stderr);
    out.setCodec("UTF-8");
    err.setCodec("UTF-8");

    if (!command.parser.parse(arguments)) {
        err << command.parser.errorText() << '\n'
            << QStringLiteral("用法见 %1 --help").arg(QCoreApplication::applicationName()) << '\n';
        return 2;
    }
    // Help and version come before the test for stray arguments, so "--help foo" prints the help
    // and returns 0, not 2.
    if (command.parser.isSet(command.help)) {
        out << command.parser.helpText();
        return 0;
    }
    if (command.parser.isSet(command.version)) {
        out << QCoreApplication::applicationName() << ' ' << QCoreApplication::applicationVersion()
            << '\n';
        return 0;
    }
    if (!command.parser.positionalArguments().isEmpty()) {
        err << QStringLiteral("无法识别的参数：%1")
                   .arg(command.parser.positionalArguments().join(QLatin1Char(' ')))
            << '\n'
            << QStringLiteral("用法见 %1 --help").arg(QCoreApplication::applicationName()) << '\n';
        return 2;
    }
    // --check is not tested for: it is the one request wantsWindow turns down that no branch above
    // has taken.
    ServiceCheck check(out);
    return check.run();
}

} // namespace CommandLine
