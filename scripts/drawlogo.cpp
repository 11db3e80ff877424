// Draws the placeholder logo that reports show beside the contact block
// (data/Powerlink_Logo.jpg): a green band with a small line of nodes and the
// program's name. Our own drawing, made once and checked in; run again only
// to change it:
//   g++ -std=c++17 -fPIC scripts/drawlogo.cpp -o /tmp/drawlogo \
//       $(pkg-config --cflags --libs Qt5Gui)
//   QT_QPA_PLATFORM=offscreen /tmp/drawlogo data/Powerlink_Logo.jpg
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2)
        return 2;

    QImage image(360, 96, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x97, 0xcb, 0x7c));
    painter.drawRoundedRect(QRectF(4, 4, 352, 88), 14, 14);

    // One managing node and three controlled nodes on a line.
    painter.setPen(QPen(QColor(0x2e, 0x5e, 0x1e), 3));
    painter.drawLine(QPointF(28, 64), QPointF(124, 64));
    painter.setBrush(QColor(0x2e, 0x5e, 0x1e));
    painter.drawEllipse(QPointF(28, 64), 10, 10);
    painter.setBrush(Qt::white);
    for (int x : {60, 92, 124})
        painter.drawEllipse(QPointF(x, 64), 7, 7);

    QFont font("DejaVu Sans", 26, QFont::Bold);
    painter.setFont(font);
    painter.setPen(QColor(0x1c, 0x3a, 0x12));
    painter.drawText(QRectF(144, 10, 204, 52), Qt::AlignLeft | Qt::AlignVCenter, "Quarvel");
    font.setPointSize(10);
    font.setBold(false);
    painter.setFont(font);
    painter.drawText(QRectF(146, 58, 204, 24), Qt::AlignLeft | Qt::AlignVCenter, "conformance test report");
    painter.end();

    return image.save(QString::fromLocal8Bit(argv[1]), "JPG", 90) ? 0 : 1;
}
