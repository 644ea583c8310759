#pragma once
// A theme's tile on the settings screen.

#include <QAbstractButton>
#include <QString>

namespace zendari {

class ThemeChoice;

// One palette of the table as a tappable tile: its background, its accent dot, and its name below.
class SwatchTile : public QAbstractButton {
    Q_OBJECT

public:
    SwatchTile(const QString& key, ThemeChoice* theme, QWidget* parent);
    const QString& key() const { return _key; }
    bool isCurrent() const;
    QSize sizeHint() const override;
    // Brings the checked state (what screen readers announce as selected) in line with the theme choice.
    void sync();

protected:
    void paintEvent(QPaintEvent*) override;
    void nextCheckState() override {} // the choice decides, not the click

private:
    QString _key;
    ThemeChoice* _theme;
};

} // namespace zendari
