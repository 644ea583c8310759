/*
 * Draws a signature from number lists laid out in a design box, scaled to the width asked for.
 * Each stroke's text becomes a path of cubic curves, which SignaturePainter draws through a scale
 * and a fixed slant. The widget keeps the result in a pixmap and draws the strokes again only when
 * the colour or the device pixel ratio has changed or there is no pixmap yet; other paint events
 * just copy it.
 */
#include "ui/signature.h"

#include "ui/accessibility.h"

#include <QPainter>
#include <QRegularExpression>
#include <QtMath>
#include <cmath>

namespace zendari {

using namespace Qt::StringLiterals;

namespace {

constexpr qreal kDesignWidth = 330;
constexpr qreal kDesignHeight = 116;

struct Stroke {
    const char16_t* path;
    qreal opacity;
};

// Laid out for the 330 by 116 design box: a short lead-in stroke, then the name in one line.
constexpr Stroke kStrokes[] = {
    {u"M 58 104 C 124 96, 214 94, 288 99", 0.85},
    {u"M 24 96 C 30 70, 40 40, 52 22 C 70 50, 95 80, 118 96 C 124 70, 132 44, 142 20 "
     u"C 146 40, 160 78, 186 84 C 192 80, 194 70, 197 60 C 196 70, 194 82, 202 86 "
     u"C 205 76, 210 66, 216 66 C 220 68, 219 80, 219 86 C 222 74, 228 66, 233 66 "
     u"C 237 68, 236 80, 236 86 C 239 74, 245 66, 250 66 C 254 70, 252 80, 256 86 "
     u"C 262 82, 270 68, 276 66 C 268 70, 282 80, 272 86 C 266 88, 262 86, 266 84 "
     u"C 276 80, 290 72, 288 66 C 284 62, 274 72, 280 82 C 286 88, 296 84, 302 74 "
     u"C 302 80, 305 86, 310 82 C 313 78, 315 70, 317 66 C 317 80, 315 98, 307 110 "
     u"C 301 116, 295 108, 303 100 C 312 92, 321 90, 328 88",
     1.0},
};

// Pen and dot are measured in design units and scale with the strokes: at a width of 165 the pen
// is 1.35 wide.
constexpr qreal kPenWidth = 2.7;
constexpr QPointF kDot{196, 48};
constexpr qreal kDotRadius = 2.4;

} // namespace

QPainterPath parseSignaturePath(const QString& text) {
    static const QRegularExpression number(u"-?\\d+(\\.\\d+)?"_s);
    QList<qreal> n;
    for (auto it = number.globalMatch(text); it.hasNext();)
        n << it.next().captured().toDouble();
    QPainterPath path;
    if (n.size() < 2)
        return path;
    path.moveTo(n[0], n[1]);
    // The first text in kStrokes yields eight numbers: 58 and 104 are the start, i = 2 takes the
    // other six, and i = 8 ends the loop.
    for (qsizetype i = 2; i + 5 < n.size(); i += 6)
        path.cubicTo(n[i], n[i + 1], n[i + 2], n[i + 3], n[i + 4], n[i + 5]);
    return path;
}

QMatrix4x4 signatureTransform() {
    const double theta = -0.06981317007977318;           // -4 degrees
    const double shear = std::tan(-0.13962634015954636); // -8 degrees
    QMatrix4x4 toOrigin, rotation, back, slant;
    back.translate(160, 66);
    rotation = QMatrix4x4(float(std::cos(theta)), float(-std::sin(theta)), 0, 0, //
                          float(std::sin(theta)), float(std::cos(theta)), 0, 0,  //
                          0, 0, 1, 0,                                            //
                          0, 0, 0, 1);
    toOrigin.translate(-160, -66);
    slant(0, 1) = float(shear);
    // The rightmost factor acts first: the slant, then the move of (160, 66) to the origin, the
    // turn and the move back. The slant adds about -0.14 times y to x, so a point at y = 100
    // shifts some 14 to the left.
    return back * rotation * toOrigin * slant;
}

void SignaturePainter::paint(QPainter& p, qreal width) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(width / kDesignWidth, width / kDesignWidth);
    // Combining applies the slant before the scale set above, so its pivot stays in design units;
    // without it the scale would be replaced.
    p.setTransform(signatureTransform().toTransform(), /*combine=*/true);
    QPen pen(_colour, kPenWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setBrush(Qt::NoBrush);
    for (const Stroke& s : kStrokes) {
        p.setOpacity(s.opacity);
        p.setPen(pen);
        p.drawPath(parseSignaturePath(QString::fromUtf16(s.path)));
    }
    p.setOpacity(1.0);
    p.setPen(Qt::NoPen);
    p.setBrush(_colour);
    p.drawEllipse(kDot, kDotRadius, kDotRadius);
    p.restore();
}

Signature::Signature(qreal width, ColourSource colour, QWidget* parent)
    : QWidget(parent), _width(width), _colour(colour) {
    setObjectName(u"signature"_s);
    setAccessibleName(u"Signed, Nimsey"_s);
    installAccessibleInterfaces();
    setFixedSize(sizeHint());
}

QSizeF Signature::logicalSize() const {
    return {_width, _width * kDesignHeight / kDesignWidth};
}

QSize Signature::sizeHint() const {
    const QSizeF s = logicalSize();
    // Rounded up so that a partial last pixel still fits: a width of 200 gives a height of 70.3,
    // hence 71.
    return {int(std::ceil(s.width())), int(std::ceil(s.height()))};
}

void Signature::paintEvent(QPaintEvent*) {
    // Every widget is asked to paint again when the theme changes; the strokes themselves are drawn again
    // only when that changed their colour.
    const SignaturePainter next(_colour());
    const qreal ratio = devicePixelRatioF();
    if (next.shouldRepaint(_painter) || _cache.isNull() || _cache.devicePixelRatio() != ratio) {
        _painter = next;
        // Sized in device pixels: 200 by 71 at a ratio of 2 becomes 400 by 142, and the ratio set
        // next lets painting go on in logical units. A new pixmap's content is undefined, hence
        // the transparent fill.
        _cache = QPixmap((QSizeF(size()) * ratio).toSize());
        _cache.setDevicePixelRatio(ratio);
        _cache.fill(Qt::transparent);
        QPainter cp(&_cache);
        _painter.paint(cp, _width);
        ++_renders;
    }
    QPainter p(this);
    p.drawPixmap(0, 0, _cache);
}

} // namespace zendari
