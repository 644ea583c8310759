#pragma once
// The bar at the top of a pushed screen: a back arrow and the screen's title.

#include <QString>
#include <functional>

class QWidget;

// `back` runs when the arrow is pressed. The bar is named "appBar".
QWidget* makeTopBar(const QString& title, const QString& titleObjectName, std::function<void()> back,
                    QWidget* parent);
