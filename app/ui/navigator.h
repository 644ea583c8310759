#pragma once
// Screens pushed and popped inside the window's root, with the dialogs drawn over them.

#include <QStackedWidget>

namespace zendari {

class Navigator : public QStackedWidget {
    Q_OBJECT

public:
    using QStackedWidget::QStackedWidget;

    void push(QWidget* screen);
    void pop();
    // Closes every screen and dialog above the first screen.
    void popToFirst();
    QWidget* firstScreen() const { return count() > 0 ? widget(0) : nullptr; }

Q_SIGNALS:
    void screenClosed(QWidget* screen);
};

} // namespace zendari
