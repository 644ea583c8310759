/*
 * Paints the switch from isChecked(): a rounded track, a knob at its left or right end, and a ring
 * while it has the keyboard focus.
 */
#include "ui/lock_switch.h"

#include "ui/theme.h"

#include <QPainter>

namespace zendari {

void LockSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(2, 3, -2, -3);
    const qreal r = track.height() / 2;
    const bool on = isChecked();
    p.setPen(on ? Qt::NoPen : QPen(Palette::lineBright(), 1));
    p.setBrush(on ? Palette::accent() : Palette::line());
    p.drawRoundedRect(track, r, r);
    const qreal knob = track.height() - 6;
    // At 44 by 26 the track is 40 by 20 and the knob 14 wide, its centre at x 12 when off and 32
    // when on.
    const QPointF centre(on ? track.right() - 3 - knob / 2 : track.left() + 3 + knob / 2, track.center().y());
    p.setPen(Qt::NoPen);
    p.setBrush(on ? Palette::onAccent() : Palette::muted());
    p.drawEllipse(centre, knob / 2, knob / 2);
    if (hasFocus()) {
        p.setPen(QPen(Palette::accent(), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(track.adjusted(-2, -2, 2, 2), r + 2, r + 2);
    }
}

} // namespace zendari
