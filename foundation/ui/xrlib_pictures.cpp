/*
 * Paints the pictures of the message strip and the dialogs in code, each into a fresh transparent
 * pixmap. Error and notice get a 48 by 64 picture with a coloured disc and a white mark. Warning
 * gets a yellow triangle with a black "!", and confirm and cancel get 20 by 20 tick and cross
 * icons. Nothing is cached, so every call paints anew.
 */
#include "xrlib_pictures.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

namespace {

// The strip's Bild label centres a picture of this size in its 106 by 145 area.
constexpr int PictureWidth = 48;
constexpr int PictureHeight = 64;

QPixmap emptyPicture(int width, int height)
{
    QPixmap pixmap(width, height);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

void drawDisc(QPainter &p, const QColor &fill, const QString &mark)
{
    // A 44-wide disc at x 2 sits centred in the 48-wide picture. Vertically it spans 10 to 54,
    // leaving 10 rows above and below in the 64-high picture.
    const QRectF disc(2, 10, 44, 44);
    // The border is the fill colour darkened to 1/1.4 of its brightness, 2 pixels wide.
    p.setPen(QPen(fill.darker(140), 2));
    p.setBrush(fill);
    p.drawEllipse(disc);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(30);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(disc, Qt::AlignCenter, mark);
}

} // namespace

QPixmap ErrorPicture()
{
    QPixmap pixmap = emptyPicture(PictureWidth, PictureHeight);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    drawDisc(p, QColor(220, 0, 0), QStringLiteral("!"));
    return pixmap;
}

QPixmap NoticePicture()
{
    QPixmap pixmap = emptyPicture(PictureWidth, PictureHeight);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    drawDisc(p, QColor(0, 90, 200), QStringLiteral("i"));
    return pixmap;
}

QPixmap WarningPicture()
{
    QPixmap pixmap = emptyPicture(PictureWidth, PictureHeight);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath triangle;
    // The apex at x 24 and a base from 2 to 46 centre the triangle in the 48-wide picture.
    triangle.moveTo(24, 12);
    triangle.lineTo(46, 52);
    triangle.lineTo(2, 52);
    triangle.closeSubpath();
    p.setPen(QPen(Qt::black, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(255, 204, 0));
    p.drawPath(triangle);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(28);
    font.setBold(true);
    p.setFont(font);
    // The text box covers only the lower, wider part of the triangle, so the mark sits inside it.
    p.drawText(QRectF(2, 20, 44, 32), Qt::AlignCenter, QStringLiteral("!"));
    return pixmap;
}

QIcon ConfirmIcon()
{
    QPixmap pixmap = emptyPicture(20, 20);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 150, 0), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Short stroke down to the right, then a long stroke up to the right, in a 3-pixel green pen
    // with round ends.
    p.drawPolyline(QPolygonF({QPointF(3, 10), QPointF(8, 15), QPointF(17, 4)}));
    return QIcon(pixmap);
}

QIcon CancelIcon()
{
    QPixmap pixmap = emptyPicture(20, 20);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(200, 0, 0), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(4, 4), QPointF(16, 16));
    p.drawLine(QPointF(16, 4), QPointF(4, 16));
    return QIcon(pixmap);
}
