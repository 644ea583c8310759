#pragma once
// Small display parts shared by the screens: CapsLabel, Pill and CountBadge, painted from the palette, and
// the keyboard focus ring of buttons.

#include <QColor>
#include <QLabel>
#include <QPointer>
#include <QWidget>

class QPainter;
class QPushButton;

namespace zendari {

// A button of one of the themed kinds ("filled", "outlined", "text"), named for tests and screen readers.
QPushButton* makeButton(const QString& caption, const char* kind, const QString& objectName, QWidget* parent);

// Small capitals text, as CapsLabel shows it and the cards paint their kind lines: 10.5 px, semi-bold,
// letter spacing 1.1. QFont knows only whole pixel sizes, so the text is set at twice the size and drawn
// at half scale. Sizes are in logical pixels.
namespace CapsText {
QFont doubleSizeFont();
qreal width(const QString& text);
qreal height();
// Cut with an ellipsis to fit `width`.
QString elided(const QString& text, qreal width);
// Left-aligned and centred vertically in `rect`, in the painter's pen.
void draw(QPainter& painter, const QRectF& rect, const QString& text);
} // namespace CapsText

// Its text in capitals, muted, small and spaced.
class CapsLabel : public QLabel {
    Q_OBJECT

public:
    explicit CapsLabel(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
};

// A text on a fully rounded, lightly tinted background with an outline of its colour.
class Pill : public QWidget {
    Q_OBJECT

public:
    Pill(const QString& text, QColor colour, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    // Draws one into `rect` (the cards paint their pills directly).
    static void paint(QPainter& p, const QRect& rect, const QString& text, const QColor& colour);
    static int widthFor(const QString& text, int maxWidth);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString _text;
    QColor _colour;
};

// A number in a small rounded outline.
class CountBadge : public QLabel {
    Q_OBJECT

public:
    explicit CountBadge(qsizetype count, QWidget* parent = nullptr);
    void setCount(qsizetype count);
};

// The keyboard focus of a button, drawn as a ring in the accent colour just outside it: it never covers the
// caption and shows on filled buttons as well. One per window, following the focus. Like a browser's
// visible focus it shows once the keyboard is in use, and goes away with a mouse click, so clicking a button
// leaves no ring behind. A button with rounder corners than the themed 6 px says so in its "cornerRadius"
// property.
class FocusRing : public QWidget {
    Q_OBJECT

public:
    // Gap between a button and its ring, and the ring's width.
    static constexpr int kGap = 2;
    static constexpr int kWidth = 2;

    explicit FocusRing(QWidget* window);
    // The button the ring is drawn around, or none while it is hidden.
    QWidget* target() const { return isVisible() ? _target.data() : nullptr; }

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _follow(QWidget* focused);
    void _place();
    void _unwatch();

    QWidget* _window;
    QPointer<QWidget> _target;
    QList<QPointer<QWidget>> _watched; // the target and its ancestors: any of them moving moves the ring
    QRect _ring;                       // the ring's rectangle in this widget, before clipping
    bool _keyboard = false;            // the keyboard was used since the last mouse press
};

// Enter and Return press the push or tool button that has the keyboard inside `window`, as Space does.
// Qt does this by itself only inside its own dialog windows, so without it Enter on "Try again", the gear
// or "Add account" would do nothing.
class EnterPressesButtons : public QObject {
    Q_OBJECT

public:
    explicit EnterPressesButtons(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> _window;
};

} // namespace zendari
