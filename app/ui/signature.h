#pragma once
// The maker's signature at the end of the about page: pen strokes written as compact path texts, drawn
// through a fixed slant, in one colour.

#include <QColor>
#include <QMatrix4x4>
#include <QPainterPath>
#include <QPixmap>
#include <QString>
#include <QWidget>

class QPainter;

namespace zendari {

// Numbers anywhere in `text` (letters, commas and spaces only separate them): the first two are the start
// point, every following complete group of six is one cubic curve. Leftover numbers are ignored.
QPainterPath parseSignaturePath(const QString& text);

// Shear by -8 degrees, then a turn of -4 degrees about (160, 66), in the 330 by 116 design box.
QMatrix4x4 signatureTransform();

// Paints the strokes in one colour. A new painter replaces the old one only when its colour differs, which
// is what decides whether the signature is drawn again.
class SignaturePainter {
public:
    explicit SignaturePainter(QColor colour) : _colour(colour) {}
    const QColor& colour() const { return _colour; }
    bool shouldRepaint(const SignaturePainter& old) const { return old._colour != _colour; }
    // Draws the signature `width` logical pixels wide with its top left corner at the origin.
    void paint(QPainter& painter, qreal width) const;

private:
    QColor _colour;
};

// The signature as a display part: `width` wide and width × 116 / 330 high, in a colour read from the
// palette whenever it is painted. For screen readers it is one picture, "Signed, Nimsey".
class Signature : public QWidget {
    Q_OBJECT

public:
    using ColourSource = QColor (*)();
    Signature(qreal width, ColourSource colour, QWidget* parent = nullptr);

    QSizeF logicalSize() const;
    QSize sizeHint() const override;
    // How often the strokes were drawn (as opposed to a cached picture shown again).
    int strokeRenders() const { return _renders; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    qreal _width;
    ColourSource _colour;
    SignaturePainter _painter{QColor()};
    QPixmap _cache;
    int _renders = 0;
};

} // namespace zendari
