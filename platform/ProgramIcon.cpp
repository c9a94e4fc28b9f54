#include "ProgramIcon.h"

#include <QPainter>

QIcon programIcon()
{
    QIcon icon;
    for (const int size : { 16, 24, 32, 48, 64 }) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(255, 0, 0));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(0, 0, size, size), size / 6.0, size / 6.0);
        // The postal mark: two bars and a stem, drawn rather than typed so that
        // no font is needed.
        const qreal u = size / 16.0;
        p.setBrush(Qt::white);
        p.drawRect(QRectF(3 * u, 3 * u, 10 * u, 1.6 * u));
        p.drawRect(QRectF(3 * u, 6.4 * u, 10 * u, 1.6 * u));
        p.drawRect(QRectF(7.2 * u, 6.4 * u, 1.6 * u, 7 * u));
        icon.addPixmap(pixmap);
    }
    return icon;
}
