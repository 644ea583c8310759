#pragma once
// What the Gate asks of the home screen it shows: a redraw from the vault it was made for.

#include <QWidget>

namespace zendari {

class HomeView : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;
    // Redraws from the vault: counts, empty states, the filter and the cards in view.
    virtual void refresh() = 0;
};

} // namespace zendari
