#include "DeferredIcon.h"

#include <QIconEngine>
#include <QPainter>

#include <memory>
#include <optional>

namespace {

struct Made {
    std::function<QIcon()> make;
    std::optional<QIcon> icon;
};

// The answers are the made icon's own, asked at its own scale so that the
// caller's QIcon scales once, as it does with Qt's engine.
class DeferredIconEngine : public QIconEngine {
public:
    explicit DeferredIconEngine(std::shared_ptr<Made> made)
        : made(std::move(made))
    {
    }

    QIconEngine* clone() const override { return new DeferredIconEngine(made); }
    QString key() const override { return QStringLiteral("KivonaDeferredIcon"); }
    // Asked when the icon is set (QWidget::setWindowIcon): not a reason to make it.
    bool isNull() override { return false; }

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
        if (!made->icon) {
            made->icon = made->make();
            made->make = nullptr;
        }
        return *made->icon;
    }

    std::shared_ptr<Made> made;
};

} // namespace

QIcon deferredIcon(std::function<QIcon()> make)
{
    return QIcon(new DeferredIconEngine(std::make_shared<Made>(Made { std::move(make), std::nullopt })));
}
