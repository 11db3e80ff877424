// quarvel-screenshot FILE.png [WINDOW-ID]: the X screen, or one window of it,
// as a PNG file, for tests that drive the real program on Xvfb. Exit 0 when
// the file was written.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2 || !QGuiApplication::primaryScreen())
        return 2;
    const WId window = argc > 2 ? static_cast<WId>(std::stoull(argv[2], nullptr, 0)) : 0;
    return QGuiApplication::primaryScreen()->grabWindow(window).save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
