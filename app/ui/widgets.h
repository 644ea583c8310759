#pragma once
// Small display parts shared by the screens: CapsLabel, Pill and CountBadge, painted from the palette.

#include <QColor>
#include <QLabel>
#include <QWidget>

class QPainter;
class QPushButton;

// A button of one of the themed kinds ("filled", "outlined", "text"), named for tests and screen readers.
QPushButton* makeButton(const QString& caption, const char* kind, const QString& objectName, QWidget* parent);

// Its text in capitals, muted, small and spaced.
class CapsLabel : public QLabel {
    Q_OBJECT

public:
    explicit CapsLabel(const QString& text, QWidget* parent = nullptr);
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
