// bare-window plus what any Chinese window with a background picture pays:
// one label with the version page's text and style ("选择版本：", so the CJK
// fonts are found, loaded and laid out), and the demo service's background
// picture decoded from bytes and stretched to the window the way the helper
// does it (900 x 600 ignoring the aspect ratio, smooth transformation, set as
// the palette's Window brush). startup-benchmark.py compares the helper with
// this floor to tell what is the helper's own start-up and what is not.
//
// The picture is read from a local file: the first argument, or the demo
// service's copy in the source tree. Like bare-window it links nothing of the
// application library, so no network stack is loaded.
//
//     fair-window [BACKGROUND.png]

#include <QApplication>
#include <QBrush>
#include <QByteArray>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QPalette>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QTextStream>

namespace {

void applyStyleSheet(QApplication &app)
{
    QFile file(QStringLiteral(":/velmora_ss.css"));
    file.open(QIODevice::ReadOnly);
    QByteArray bytes = file.readAll();
    const int end = bytes.indexOf('\0');
    if (end >= 0)
        bytes.truncate(end);
    app.setStyleSheet(QString::fromUtf8(bytes));
}

// What the helper does with the background picture it downloads, with the
// bytes read from a file instead: decode, stretch to the window, set as the
// palette's Window brush. As there, only the stretched copy outlives the call.
// Without the picture this would be no fairer than bare-window, so a file that
// cannot be read or is no picture is reported and refused.
bool applyBackground(QMainWindow &window, const QString &path)
{
    QTextStream errors(stderr);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        errors << "fair-window: cannot read " << path << ": " << file.errorString() << '\n';
        return false;
    }
    QPixmap picture;
    picture.loadFromData(file.readAll());
    if (picture.isNull()) {
        errors << "fair-window: " << path << " is no picture\n";
        return false;
    }
    const QPixmap stretched =
        picture.scaled(window.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QPalette palette;
    palette.setBrush(QPalette::All, QPalette::Window, QBrush(stretched));
    window.setPalette(palette);
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication app(argc, argv);

    const QStringList arguments = QCoreApplication::arguments();
    const QString picturePath =
        arguments.size() > 1 ? arguments.at(1) : QStringLiteral(VELMORA_FAIR_BACKGROUND);

    applyStyleSheet(app);

    QMainWindow window;
    window.setFixedWidth(900);
    window.setFixedHeight(600);
    window.setWindowTitle(QStringLiteral("fair-window"));

    auto *label = new QLabel(QStringLiteral("选择版本："));
    label->setObjectName(QStringLiteral("versionLabel"));
    label->setAlignment(Qt::AlignCenter);
    window.setCentralWidget(label);

    if (!applyBackground(window, picturePath))
        return 1;

    window.show();
    return QApplication::exec();
}
