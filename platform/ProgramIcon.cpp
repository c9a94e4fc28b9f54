#include "ProgramIcon.h"

#include <QDirIterator>
#include <QIconEngine>
#include <QPainter>

#include <memory>

namespace {

// Qt decodes every PNG of an icon when a file is added, and the window sets
// its icon before it is shown, though the platform may never ask for it
// (offscreen, Wayland) or asks only once the window exists. This engine holds
// the icon Qt would make and makes it at the first question about its
// pictures; the answers are that icon's own.
class ProgramIconEngine : public QIconEngine {
public:
    ProgramIconEngine()
        : shared(std::make_shared<QIcon>())
    {
    }
    explicit ProgramIconEngine(std::shared_ptr<QIcon> made)
        : shared(std::move(made))
    {
    }

    QIconEngine* clone() const override { return new ProgramIconEngine(shared); }
    QString key() const override { return QStringLiteral("KivonaProgramIcon"); }
    // Bundled at build time: there is always a picture.
    bool isNull() override { return false; }

    // At the icon's own scale, so the caller's QIcon scales once, as with Qt's engine.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, 1.0, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal) override
    {
        return pixmap(size, mode, state);
    }
    // Qt's engine gives the pixmap the size it reports.
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return pixmap(size, mode, state).size();
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        painter->drawPixmap(rect, pixmap(rect.size() * dpr, mode, state));
    }

private:
    const QIcon& icon()
    {
        if (shared->isNull()) {
            // One file per size (":/icons/48.png"); QIcon picks the nearest.
            QDirIterator it(QStringLiteral(":/icons"));
            while (it.hasNext())
                shared->addFile(it.next());
        }
        return *shared;
    }

    // Shared with the copies Qt makes, so the PNGs are decoded once.
    std::shared_ptr<QIcon> shared;
};

} // namespace

QIcon programIcon()
{
    return QIcon(new ProgramIconEngine);
}
