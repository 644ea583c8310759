#include "ui/widgets.h"

#include "ui/theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace {

QFont pillFont() {
    QFont f;
    f.setPixelSize(12);
    f.setWeight(QFont::DemiBold);
    return f;
}

} // namespace

QPushButton* makeButton(const QString& caption, const char* kind, const QString& objectName,
                        QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setProperty("kind", QString::fromLatin1(kind));
    b->setObjectName(objectName);
    b->setAccessibleName(caption);
    return b;
}

CapsLabel::CapsLabel(const QString& text, QWidget* parent) : QLabel(text.toUpper(), parent) {
    QFont f = font();
    f.setPixelSize(11);
    f.setWeight(QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1.1);
    setFont(f);
    setProperty("role", QStringLiteral("muted"));
    setAccessibleName(text);
}

Pill::Pill(const QString& text, QColor colour, QWidget* parent)
    : QWidget(parent), _text(text), _colour(colour) {
    setAccessibleName(text);
}

QSize Pill::sizeHint() const {
    return {widthFor(_text, 1000), QFontMetrics(pillFont()).height() + 6};
}

int Pill::widthFor(const QString& text, int maxWidth) {
    return std::min(maxWidth, QFontMetrics(pillFont()).horizontalAdvance(text) + 18);
}

void Pill::paint(QPainter& p, const QRect& rect, const QString& text, const QColor& colour) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = colour;
    fill.setAlphaF(0.10);
    QColor outline = colour;
    outline.setAlphaF(0.55);
    const qreal r = rect.height() / 2.0;
    p.setPen(QPen(outline, 1));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
    p.setFont(pillFont());
    p.setPen(Palette::text());
    const QRect textRect = rect.adjusted(8, 0, -8, 0);
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(pillFont()).elidedText(text, Qt::ElideRight, textRect.width()));
    p.restore();
}

void Pill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, rect(), _text, _colour);
}

CountBadge::CountBadge(qsizetype count, QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("countBadge"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAlignment(Qt::AlignCenter);
    setCount(count);
}

void CountBadge::setCount(qsizetype count) {
    setText(QString::number(count));
    setAccessibleName(QStringLiteral("%1 accounts").arg(count));
    setStyleSheet(QStringLiteral("color: %1; border: 1px solid %2; border-radius: 4px; padding: 1px 6px; "
                                 "font-size: 12px;")
                      .arg(Palette::muted().name(), Palette::lineBright().name()));
}
