#include "app/startup.h"

#include "app/exitdeadline.h"
#include "app/mainwindow.h"
#include "app/startuperrorbox.h"
#include "app/startupsequence.h"
#include "app/windowplacement.h"
#include "net/httpclient.h"
#include "net/servicesettings.h"
#include "widgets/accessiblefactory.h"

#include <QApplication>
#include <QDebug>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <exception>

namespace {

void applyStyleSheet()
{
    QFile file(QStringLiteral(":/velmora_ss.css"));
    file.open(QIODevice::ReadOnly);
    QByteArray bytes = file.readAll();
    const int end = bytes.indexOf('\0');
    if (end >= 0)
        bytes.truncate(end);
    qApp->setStyleSheet(QString::fromUtf8(bytes));
}

} // namespace

namespace Startup {

void setApplicationAttributes()
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    // The screen's own scale, unrounded: at 125 % and 150 % the window is 1.25
    // and 1.5 times its size, not 1 and 2 times (which left it too small, or
    // taller than a 1080-pixel screen).
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
}

bool useChineseTexts()
{
    const QLocale chinese(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
    QLocale::setDefault(chinese);
    auto *translator = new QTranslator(QCoreApplication::instance());
    // qtbase's own catalogue: "qt_zh_CN" only pulls in catalogues of modules
    // this program does not use, and fails where those are not shipped.
    if (!translator->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::location(QLibraryInfo::TranslationsPath))) {
        delete translator; // Qt's English texts, then: the program still runs
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

int run(int connectingWindowDelayMs, ExitDeadline *deadline)
{
    // Before any window: every one of them is drawn at the scale that lets
    // the main window fit the screen.
    WindowPlacement::fitScale(MainWindow::fixedSize());
    useChineseTexts();
    AccessibleFactory::install();
    applyStyleSheet();

    try {
        // The settings are read and checked once; a bad one ends start-up
        // like a failed request, and trying again would not mend it.
        HTTPClient::instance().setSettings(ServiceSettings::fromEnvironment());
    } catch (const std::exception &error) {
        qDebug() << "加载产品信息失败";
        StartupErrorBox::show(error, StartupErrorBox::Retry::NotOffered);
        return -1;
    }

    StartupSequence sequence(connectingWindowDelayMs);
    if (deadline) {
        QObject::connect(&sequence, &StartupSequence::gaveUp, &sequence,
                         [deadline](int exitCode) { deadline->arm(exitCode); });
    }
    sequence.start();
    const int exitCode = QApplication::exec();
    // A quit, the window closed, or start-up given up: the end is decided.
    if (deadline)
        deadline->arm(exitCode);
    return exitCode;
}

} // namespace Startup
