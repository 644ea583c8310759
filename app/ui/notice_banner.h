#pragma once
// A notice that stays across the top of the window (or of a screen's list) until what it tells of is over: an
// icon, a sentence and the buttons that deal with it. Used for changes that couldn't be saved, and for
// changes not backed up yet.

#include "ui/icons.h"

#include <QFrame>

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;

namespace zendari {

class NoticeBanner : public QFrame {
    Q_OBJECT

public:
    NoticeBanner(const QString& icon, ColourSource colour, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;
    // Buttons line up at the end, in the order added: under the sentence in a narrow window, beside it in a
    // wide one.
    QPushButton* addButton(const QString& caption, const char* kind, const QString& objectName);
    // From which width on the buttons go beside the sentence (760, where the home screen turns wide, unless
    // set): a short sentence has room for them beside it in a narrow window too.
    void setButtonsBesideFrom(int width);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void _placeButtons();
    void _announce();

    ColourSource _colour;
    QGridLayout* _grid;
    QLabel* _text;
    QWidget* _buttonRow;
    QHBoxLayout* _buttons;
    int _buttonsBeside = -1; // not placed yet
    int _besideFrom;
};

} // namespace zendari
