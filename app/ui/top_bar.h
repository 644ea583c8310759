#pragma once
// The bar at the top of a pushed screen: a back arrow and the screen's title.

#include <QMargins>
#include <QString>
#include <functional>

class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace zendari {

// `back` runs when the arrow is pressed, and on Escape or Alt+Left while the keyboard is inside `parent` (the
// screen). The bar is named "appBar".
QWidget* makeTopBar(const QString& title, const QString& titleObjectName, std::function<void()> back,
                    QWidget* parent);

// The scrolling page under a screen's top bar, named `objectName`. It is no stop of the Tab key itself, and
// it scrolls whatever in it takes the keyboard into view, however the keyboard came (Tab from the top bar,
// Shift+Tab round from the back arrow, the focus coming back from a dialog).
QScrollArea* makePageScroll(QWidget* parent, const QString& objectName);

// Fills `screen` with the top bar over a scrolling page whose content sits in a centred column at most
// `maxWidth` wide; returns the column's layout. The scroll area and the page are named `name` + "Scroll"
// and `name` + "Page".
QVBoxLayout* makeScreenColumn(QWidget* screen, const QString& title, const QString& name,
                              std::function<void()> back, QMargins pageMargins, int maxWidth);

} // namespace zendari
