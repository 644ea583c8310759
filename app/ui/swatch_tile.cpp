/*
 * Shows one theme choice as a rounded sample box with its name below, and marks the one in use.
 * The theme object holds the truth: painting asks it directly, while the button's checked state is
 * a copy that sync() brings back into line. Nothing here sets the theme or watches it, so sync()
 * has to be called after the choice changes.
 */
#include "ui/swatch_tile.h"

#include "ui/accessibility.h"
#include "ui/theme.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace zendari {

using namespace Qt::StringLiterals;

namespace {

constexpr QSize kSwatchBox{64, 44};
constexpr int kSwatchLabelGap = 6;

} // namespace

SwatchTile::SwatchTile(const QString& key, ThemeChoice* theme, QWidget* parent)
    : QAbstractButton(parent), _key(key), _theme(theme) {
    installAccessibleInterfaces();
    // This name stays for a key that has no palette, the same case that paintEvent draws as two
    // halves.
    QString name = u"Auto"_s;
    if (const std::optional<AppPalette> p = paletteFor(key))
        name = p->name;
    setObjectName(u"swatch-"_s + key);
    setText(name);
    setAccessibleName(name + u" theme"_s);
    setToolTip(name);
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // The size depends on the label's width, so the text must be set before this.
    setFixedSize(sizeHint());
    sync();
}

bool SwatchTile::isCurrent() const {
    return _theme && _theme->value() == _key;
}

void SwatchTile::sync() {
    if (isChecked() != isCurrent()) {
        setChecked(isCurrent());
        // The flag names which state changed, not its new value. Sending it only on a difference
        // keeps repeated calls from announcing anything.
        QAccessible::State changed;
        changed.selected = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
    // Repaints even when the checked state already agrees, as after a click that toggled it,
    // because the border follows the theme's value.
    update();
}

QSize SwatchTile::sizeHint() const {
    QFont f = font();
    f.setPixelSize(12);
    const int label = QFontMetrics(f).height();
    return {std::max(kSwatchBox.width() + 8, QFontMetrics(f).horizontalAdvance(text()) + 8),
            kSwatchBox.height() + 4 + kSwatchLabelGap + label};
}

void SwatchTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(QPointF((width() - kSwatchBox.width()) / 2.0, 2), QSizeF(kSwatchBox));
    const qreal radius = 10;
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);

    const std::optional<AppPalette> own = paletteFor(_key);
    QColor dot;
    if (own) {
        p.fillPath(shape, own->background);
        dot = own->accent;
    } else {
        // "auto": the light and the dark background side by side, the dark palette's accent in the middle.
        p.save();
        // The clip rounds the outer corners of the two square halves; restore() lifts it before
        // the border and label are drawn.
        p.setClipPath(shape);
        const QRectF left(box.topLeft(), QSizeF(box.width() / 2, box.height()));
        const AppPalette light = *paletteFor(u"light"_s), dark = *paletteFor(u"dark"_s);
        p.fillRect(left, light.background);
        p.fillRect(QRectF(left.topRight(), left.size()), dark.background);
        p.restore();
        dot = dark.accent;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(dot);
    p.drawEllipse(box.center(), 7, 7);

    const bool current = isCurrent();
    const qreal border = current ? 2.5 : 1.0;
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(current ? Palette::accent() : Palette::line(), border));
    // Half the pen's width is taken off each side, 1.25 for the current tile, so the border's
    // outer edge meets the box's edge.
    p.drawRoundedRect(box.adjusted(border / 2, border / 2, -border / 2, -border / 2), radius, radius);
    if (hasFocus() && !current) {
        p.setPen(QPen(Palette::accent(), 1, Qt::DashLine));
        p.drawRoundedRect(box.adjusted(-2, -2, 2, 2), radius + 2, radius + 2);
    }

    QFont f = font();
    f.setPixelSize(12);
    p.setFont(f);
    p.setPen(Palette::text());
    // The box ends at 46, so the label starts at 52; sizeHint() measures with the same 12 pixel
    // font and leaves the text's height plus 2.
    const QRectF label(0, box.bottom() + kSwatchLabelGap, width(), height() - box.bottom() - kSwatchLabelGap);
    p.drawText(label, Qt::AlignHCenter | Qt::AlignTop, text());
}

} // namespace zendari
