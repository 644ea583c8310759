#pragma once
// The app lock's switch on the settings screen.

#include <QCheckBox>

namespace zendari {

// The app lock's switch: a click asks for the change, and the switch moves only once the setting changed.
class LockSwitch : public QCheckBox {
    Q_OBJECT

public:
    using QCheckBox::QCheckBox;

    QSize sizeHint() const override { return {44, 26}; }

Q_SIGNALS:
    void flipRequested(bool on);

protected:
    void nextCheckState() override { Q_EMIT flipRequested(!isChecked()); }
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
    void paintEvent(QPaintEvent*) override;
};

} // namespace zendari
