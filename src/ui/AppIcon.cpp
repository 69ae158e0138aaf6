/*
 * Paints the icon from shapes at a list of fixed sizes and collects the pixmaps in one QIcon,
 * which picks among them when shown.
 */
#include "ui/AppIcon.h"

#include <QPainter>
#include <QPixmap>

namespace orvanel {

namespace {

QPixmap DrawIcon(int size) {
    QPixmap pixmap(size, size);
    // A new pixmap has undefined contents, so the corners outside the rounded square need this
    // fill.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The shapes below use a 32 by 32 grid; at size 64 the factor is 2.
    painter.scale(size / 32.0, size / 32.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x1F, 0x5F, 0x9F));
    painter.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
    painter.setBrush(Qt::white);
    painter.drawRect(QRectF(7, 9, 4, 16));
    painter.drawRect(QRectF(21, 9, 4, 16));
    painter.setPen(QPen(QColor(0xF2, 0xA9, 0x00), 3, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(4, 15), QPointF(28, 15));
    painter.setPen(QPen(Qt::white, 1.5));
    painter.drawLine(QPointF(4, 21), QPointF(28, 21));
    return pixmap;
}

}  // namespace

QIcon AppIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(DrawIcon(size));
    return icon;
}

}  // namespace orvanel
