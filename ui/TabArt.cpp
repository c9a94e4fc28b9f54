#include "TabArt.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

const QColor kRed(255, 0, 0);

} // namespace

QPixmap paintTabPicture(const QString& label, TabLook look, const QFont& font, qreal devicePixelRatio)
{
    QPixmap pixmap(QSize(kTabWidth, kTabHeight) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // The corners outside the rounded shape stay red, so the tab melts into the
    // red window behind it.
    pixmap.fill(kRed);

    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);

    const QRectF body(1.5, 1.5, kTabWidth - 3.0, kTabHeight - 2.0);
    QPainterPath shape;
    const qreal r = 7.0;
    // Rounded at the top only: the bottom edge sits on the panel below.
    shape.moveTo(body.left(), body.bottom());
    shape.lineTo(body.left(), body.top() + r);
    shape.quadTo(body.topLeft(), QPointF(body.left() + r, body.top()));
    shape.lineTo(body.right() - r, body.top());
    shape.quadTo(body.topRight(), QPointF(body.right(), body.top() + r));
    shape.lineTo(body.right(), body.bottom());
    shape.closeSubpath();

    QLinearGradient fill(0, body.top(), 0, body.bottom());
    if (look == TabLook::Active) {
        fill.setColorAt(0.0, QColor(255, 255, 255));
        fill.setColorAt(0.45, QColor(255, 222, 170));
        fill.setColorAt(1.0, QColor(255, 150, 40));
    } else {
        fill.setColorAt(0.0, QColor(255, 255, 255));
        fill.setColorAt(0.45, QColor(214, 228, 255));
        fill.setColorAt(1.0, QColor(120, 160, 235));
    }
    p.fillPath(shape, fill);

    if (look == TabLook::Pressed) {
        // The sunken look: a dark frame just inside the outline.
        QPen dark(QColor(30, 30, 70), 2.0);
        p.setPen(dark);
        p.drawPath(shape.translated(0, 0.5));
    }
    p.setPen(QPen(QColor(200, 0, 0), 1.0));
    p.drawPath(shape);

    QFont f = font;
    f.setBold(true);
    p.setFont(f);
    p.setPen(look == TabLook::Active ? QColor(90, 30, 0) : QColor(10, 30, 90));
    QRectF text = body;
    if (look == TabLook::Pressed) text.translate(1, 1);
    p.drawText(text, Qt::AlignCenter, label);
    return pixmap;
}
