#pragma once
// The shape of one of our icon files, read without an SVG library. Every icon in icons/ is one <svg> with a
// viewBox and one <path> whose data draws only lines and quadratic curves (M, L, H, V, Q, T and Z, absolute
// and relative): that much is read here, which spares loading Qt's SVG module at start.

#include <QPainterPath>
#include <QRectF>

class QByteArray;

namespace zendari {

struct IconShape {
    QRectF viewBox;
    QPainterPath path; // in viewBox coordinates, filled with the non-zero rule
};

// The icon's shape, or an empty one when the file is not of that simple form.
IconShape readIconShape(const QByteArray& svg);

} // namespace zendari
