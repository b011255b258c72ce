// The smallest program that starts the way velmora-helper does: the same
// application attributes, the same style sheet from the same resource bundle,
// and an empty main window of the same fixed size. startup-benchmark.py
// compares the two to tell what the helper's own start-up costs.
// It reads the sheet itself rather than calling the helper's start-up code, so
// that it links nothing of the application library (nor its network stack).

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QMainWindow>
#include <QString>

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication app(argc, argv);

    QFile file(QStringLiteral(":/velmora_ss.css"));
    file.open(QIODevice::ReadOnly);
    QByteArray bytes = file.readAll();
    const int end = bytes.indexOf('\0');
    if (end >= 0)
        bytes.truncate(end);
    app.setStyleSheet(QString::fromUtf8(bytes));

    QMainWindow window;
    window.setFixedWidth(900);
    window.setFixedHeight(600);
    window.setWindowTitle(QStringLiteral("bare-window"));
    window.show();
    return QApplication::exec();
}
