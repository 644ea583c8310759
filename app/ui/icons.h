#pragma once
// Icons: Google's Material Symbols (Apache-2.0, in icons/ with their licence), drawn from SVG and tinted
// with a palette colour read when they are painted, so a theme change recolours them with everything else.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QWidget>

class QPainter;
class QRectF;

namespace zendari {

// Where an icon's colour comes from at paint time, such as &Palette::muted.
using ColourSource = QColor (*)();

// An icon for buttons and menus. The disabled mode is drawn in the palette's muted colour at half opacity.
// On filled buttons: &Palette::onAccent.
QIcon themedIcon(const QString& name, ColourSource colour);

// Draws the icon `name` (a file name under icons/, without ".svg") into `rect`, tinted.
void paintIcon(QPainter& painter, const QString& name, const QRectF& rect, const QColor& colour);
// The icon at `size` logical pixels for the given device pixel ratio, tinted; cached.
QPixmap iconPixmap(const QString& name, int size, const QColor& colour, qreal devicePixelRatio = 1.0);

// A fixed-size widget that paints one icon in a palette colour.
class IconView : public QWidget {
    Q_OBJECT

public:
    IconView(const QString& name, int size, ColourSource colour, QWidget* parent = nullptr);
    void setIcon(const QString& name);
    void setColour(ColourSource colour);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString _name;
    ColourSource _colour;
};

} // namespace zendari
