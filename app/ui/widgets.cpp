/*
 * Draws and measures small shared widgets and handles the keyboard on buttons. CapsText and Pill
 * measure text with the font they paint it with, so size hints and elision agree with the drawing.
 * FocusRing and EnterPressesButtons both filter the application's events on behalf of one window:
 * the first keeps an overlay around the focused button while the keyboard is in use, the second
 * turns Enter into a click. Focus changes, key presses and geometry events all lead to _place(),
 * which decides whether and where the ring shows.
 */
#include "ui/widgets.h"

#include "ui/theme.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <cmath>

namespace zendari {

namespace {

QFont pillFont() {
    QFont f;
    f.setPixelSize(12);
    f.setWeight(QFont::DemiBold);
    return f;
}

} // namespace

// `kind` is set before the button is first shown, so the application's style sheet finds it when
// it first styles the button. The accessible name doesn't follow a later change of caption.
QPushButton* makeButton(const QString& caption, const char* kind, const QString& objectName,
                        QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setProperty("kind", QString::fromLatin1(kind));
    b->setObjectName(objectName);
    b->setAccessibleName(caption);
    return b;
}

// Twice the drawn size: draw() halves 21 px to 10.5 px and the spacing of 2.2 to 1.1.
// setPixelSize() takes whole pixels, so 10.5 can't be asked for directly.
QFont CapsText::doubleSizeFont() {
    QFont f;
    f.setPixelSize(21);
    f.setWeight(QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 2.2);
    return f;
}

qreal CapsText::width(const QString& text) {
    const QFontMetricsF fm(doubleSizeFont());
    // Its advance, or its ink where a glyph reaches past that.
    return std::max(fm.horizontalAdvance(text), fm.boundingRect(text).right()) / 2;
}

qreal CapsText::height() {
    return QFontMetricsF(doubleSizeFont()).height() / 2;
}

QString CapsText::elided(const QString& text, qreal width) {
    if (CapsText::width(text) <= width)
        return text;
    return QFontMetricsF(doubleSizeFont()).elidedText(text, Qt::ElideRight, 2 * width);
}

void CapsText::draw(QPainter& p, const QRectF& rect, const QString& text) {
    p.save();
    p.translate(rect.topLeft());
    p.scale(0.5, 0.5);
    p.setFont(doubleSizeFont());
    // The rectangle is doubled because the painter is scaled by half: 100 by 14 becomes 200 by 28
    // and lands on the original area.
    p.drawText(QRectF(0, 0, 2 * rect.width(), 2 * rect.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
    p.restore();
}

CapsLabel::CapsLabel(const QString& text, QWidget* parent) : QLabel(text.toUpper(), parent) {
    setProperty("role", QStringLiteral("muted"));
    setAccessibleName(text);
}

QSize CapsLabel::sizeHint() const {
    const QMargins m = contentsMargins();
    return {int(std::ceil(CapsText::width(text()))) + m.left() + m.right(),
            int(std::ceil(CapsText::height())) + m.top() + m.bottom()};
}

void CapsLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(palette().color(foregroundRole())); // muted, from the theme
    CapsText::draw(p, contentsRect(), text());
}

Pill::Pill(const QString& text, QColor colour, QWidget* parent)
    : QWidget(parent), _text(text), _colour(colour) {
    setAccessibleName(text);
}

QSize Pill::sizeHint() const {
    return {widthFor(_text, 1000), QFontMetrics(pillFont()).height() + 6};
}

// The 18 px cover the 8 px that paint() leaves on each side and 2 px to spare: a 50 px text gives
// 68, which leaves 52 for it. Where maxWidth cuts this short, paint() elides the text.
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
    // Inset by half the pen's width so the 1 px outline lies on whole pixels inside the rectangle.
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
}

FocusRing::FocusRing(QWidget* window) : QWidget(window), _window(window) {
    setObjectName(QStringLiteral("focusRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { _follow(now); });
    qApp->installEventFilter(this);
}

void FocusRing::_unwatch() {
    for (const QPointer<QWidget>& w : std::as_const(_watched))
        if (w)
            w->removeEventFilter(this);
    _watched.clear();
}

void FocusRing::_follow(QWidget* focused) {
    _unwatch();
    _target = nullptr;
    const bool button = qobject_cast<QPushButton*>(focused) || qobject_cast<QToolButton*>(focused);
    if (!button || !_window->isAncestorOf(focused)) {
        hide();
        return;
    }
    _target = focused;
    // A parent that moves shifts the button without sending it a Move event, so eventFilter() must
    // know the whole chain up to the window.
    for (QWidget* w = focused; w && w != _window; w = w->parentWidget()) {
        w->installEventFilter(this);
        _watched.append(w);
    }
    _place();
}

void FocusRing::_place() {
    if (!_target || !_keyboard || !_target->isVisible()) {
        hide();
        return;
    }
    // In the window's coordinates; a button inside a scrolling area is clipped to what the area shows.
    const int out = kGap + kWidth;
    const QRect button(_target->mapTo(_window, QPoint(0, 0)), _target->size());
    QRect ring = button.adjusted(-out, -out, out, out);
    QRect shown = ring;
    for (QWidget* w = _target->parentWidget(); w && w != _window; w = w->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w))
            shown &= QRect(area->viewport()->mapTo(_window, QPoint(0, 0)), area->viewport()->size());
    if (shown.isEmpty()) {
        hide();
        return;
    }
    setGeometry(shown);
    // Relative to the clipped widget: a ring that starts at x 96 but is shown from x 100 gets x
    // -4, so its left side falls outside the widget and isn't drawn.
    _ring = ring.translated(-shown.topLeft());
    show();
    raise(); // above dialogs and snack messages opened since
    // setGeometry() with an unchanged rectangle repaints nothing, though _ring or the target's
    // corner radius may differ.
    update();
}

// Switches between keyboard and mouse use and passes every event on. A mouse press leaves _target
// set, so the next key can bring the ring back without a change of focus.
bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress: {
        // Modifier keys alone (Alt to see mnemonics, Ctrl for a shortcut) are not keyboard navigation.
        const int key = static_cast<QKeyEvent*>(event)->key();
        const bool modifier = key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt ||
                              key == Qt::Key_Meta || key == Qt::Key_AltGr;
        if (!_keyboard && !modifier) {
            _keyboard = true;
            _place();
        }
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (_keyboard) {
            _keyboard = false;
            hide();
        }
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        // The ring's own moves and shows come through here too; as it isn't in _watched, _place()
        // doesn't set itself off again.
        if (_target && watched->isWidgetType() && _watched.contains(static_cast<QWidget*>(watched)))
            _place();
        break;
    default:
        break;
    }
    return false;
}

void FocusRing::paintEvent(QPaintEvent*) {
    if (!_target)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Palette::accent(), kWidth));
    p.setBrush(Qt::NoBrush);
    const QRectF r = QRectF(_ring).adjusted(kWidth / 2.0, kWidth / 2.0, -kWidth / 2.0, -kWidth / 2.0);
    // Around the button's own corners: 6 px for the themed buttons unless it says otherwise.
    const QVariant own = _target->property("cornerRadius");
    const qreal buttonRadius = own.isValid() ? own.toReal() : 6.0;
    // The middle of the stroke runs kGap + kWidth / 2 outside the button, and adding that to the
    // radius keeps the corners concentric: with 2 for each, 6 would become 9. Half the height is
    // the limit for low buttons.
    const qreal radius = std::min(buttonRadius + kGap + kWidth / 2.0, r.height() / 2);
    p.drawRoundedRect(r, radius, radius);
}

EnterPressesButtons::EnterPressesButtons(QWidget* window) : QObject(window), _window(window) {
    qApp->installEventFilter(this);
}

bool EnterPressesButtons::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Enter on the keypad carries KeypadModifier, so that one is ignored; Enter with Ctrl, Shift,
    // Alt or Meta is not handled here.
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
        (key->modifiers() & ~Qt::KeypadModifier))
        return false;
    // Only the button the key went to, not the parents it travels on to when the button lets it pass.
    QAbstractButton* button = qobject_cast<QPushButton*>(watched);
    if (!button)
        button = qobject_cast<QToolButton*>(watched);
    if (!button || !button->hasFocus() || !button->isEnabled() || !_window || !_window->isAncestorOf(button))
        return false;
    // Repeats are still consumed below, so they reach neither the button nor its parents. click()
    // may run code that deletes the button, so nothing may touch it afterwards.
    if (!key->isAutoRepeat()) // holding Enter down presses once
        button->click();
    return true;
}

} // namespace zendari
