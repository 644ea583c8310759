/*
 * Draws the icons by name in whatever colour is asked for. Icon engines and IconView widgets both
 * end in paintIcon, which takes a pixmap from iconPixmap; on a miss there, render fills the shape
 * that shapeFor has read from the resources. Shapes are cached by name, and pixmaps by name, size,
 * colour and pixel ratio. Colours come from a function called at each paint, so a changed palette
 * shows at the next repaint without making the icon again.
 */
#include "icons.h"

#include "icon_shape.h"
#include "theme.h"

#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QPainter>

namespace zendari {

using namespace Qt::StringLiterals;

namespace {

// Read once and kept for the life of the program: a few dozen small paths.
const IconShape& shapeFor(const QString& name) {
    // The returned reference holds only until another icon is inserted, since a growing QHash
    // moves its values. Use it before asking for the next shape, as render does.
    static QHash<QString, IconShape> shapes;
    auto it = shapes.constFind(name);
    if (it != shapes.constEnd())
        return *it;
    QFile file(u":/icons/"_s + name + u".svg"_s);
    // A file that can't be opened or read leaves an empty shape, which is cached like the others;
    // where asserts are off, that icon is simply drawn as nothing.
    IconShape shape = file.open(QIODevice::ReadOnly) ? readIconShape(file.readAll()) : IconShape{};
    Q_ASSERT_X(!shape.path.isEmpty(), "icons", "an icon named in the code is missing from icons/");
    return *shapes.insert(name, shape);
}

QImage render(const QString& name, QSize pixels, const QColor& colour) {
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    const IconShape& shape = shapeFor(name);
    if (!shape.viewBox.isEmpty()) {
        // The view box stretched over the picture, the shape filled in black, then tinted.
        const qreal sx = pixels.width() / shape.viewBox.width();
        const qreal sy = pixels.height() / shape.viewBox.height();
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        // The painter applies the scale to a point first and this shift after it, so the shift is
        // in pixels. With a view box of "0 -960 960 960" at 48 pixels the scale is 0.05 and the
        // shift is 48 down, which puts y = -960 at 0 and y = 0 at 48.
        p.translate(-shape.viewBox.x() * sx, -shape.viewBox.y() * sy);
        p.scale(sx, sy);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawPath(shape.path);
        p.resetTransform();
    }
    // Keeps the alpha already in the picture and replaces its colour, so smoothed edges stay
    // smooth. A half-covered pixel tinted with a half-transparent colour ends at a quarter.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), colour);
    return image;
}

class TintedEngine : public QIconEngine {
public:
    TintedEngine(QString name, ColourSource source) : _name(std::move(name)), _source(source) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        QColor colour = _source ? _source() : Palette::text();
        // A disabled icon ignores its own colour source, so all of them fade alike.
        if (mode == QIcon::Disabled) {
            colour = Palette::muted();
            colour.setAlphaF(0.5f);
        }
        paintIcon(*painter, _name, rect, colour);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pm(size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        QPixmap pm((QSizeF(size) * scale).toSize());
        pm.fill(Qt::transparent);
        {
            QPainter p(&pm);
            paint(&p, pm.rect(), mode, state);
        }
        // Set only after painting has ended. While the ratio is still 1, the pixmap's rectangle
        // and the painter agree on real pixels: size 24 at scale 1.5 is painted as 36, then shown
        // as 24.
        pm.setDevicePixelRatio(scale);
        return pm;
    }

    QIconEngine* clone() const override { return new TintedEngine(_name, _source); }
    QString key() const override { return u"zendari-tinted"_s; }

private:
    QString _name;
    ColourSource _source;
};

} // namespace

QIcon themedIcon(const QString& name, ColourSource colour) {
    // QIcon takes ownership of the engine.
    return QIcon(new TintedEngine(name, colour));
}

QPixmap iconPixmap(const QString& name, int size, const QColor& colour, qreal devicePixelRatio) {
    static QHash<QString, QPixmap> cache;
    const QString key = u"%1/%2/%3/%4"_s.arg(name).arg(size).arg(colour.rgba()).arg(devicePixelRatio);
    auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return *it;
    const int pixels = qRound(size * devicePixelRatio);
    QPixmap pm = QPixmap::fromImage(render(name, QSize(pixels, pixels), colour));
    pm.setDevicePixelRatio(devicePixelRatio);
    // Colours and sizes can vary without end, so a full cache is emptied at once and refills as
    // icons are painted. Pixmaps already handed out share their data and stay valid.
    if (cache.size() > 512)
        cache.clear();
    cache.insert(key, pm);
    return pm;
}

void paintIcon(QPainter& painter, const QString& name, const QRectF& rect, const QColor& colour) {
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const int size = qRound(std::min(rect.width(), rect.height()));
    const QPixmap pm = iconPixmap(name, size, colour, dpr);
    // The icon stays square and centred on the shorter side: in a rectangle 30 wide and 20 high it
    // is 20 across and starts 5 from the left.
    const QPointF topLeft(rect.center().x() - size / 2.0, rect.center().y() - size / 2.0);
    painter.drawPixmap(topLeft, pm);
}

IconView::IconView(const QString& name, int size, ColourSource colour, QWidget* parent)
    : QWidget(parent), _name(name), _colour(colour) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TranslucentBackground);
}

void IconView::setIcon(const QString& name) {
    _name = name;
    update();
}

void IconView::setColour(ColourSource colour) {
    _colour = colour;
    update();
}

void IconView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintIcon(p, _name, rect(), _colour ? _colour() : Palette::text());
}

} // namespace zendari
