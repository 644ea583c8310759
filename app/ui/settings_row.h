#pragma once
// A row of the settings screen.

#include <QAbstractButton>
#include <QColor>
#include <QString>

class QHBoxLayout;
class QLabel;

namespace zendari {

class IconView;

// A row with an icon, a title and a subtitle; clickable when it does something.
class SettingsRow : public QAbstractButton {
    Q_OBJECT

public:
    SettingsRow(const QString& icon, QColor (*iconColour)(), const QString& title, const QString& subtitle,
                bool clickable, QWidget* parent);
    QLabel* titleLabel() const { return _title; }
    QLabel* subtitleLabel() const { return _subtitle; }
    IconView* iconView() const { return _icon; }
    QHBoxLayout* trailing() const { return _trailing; }
    bool isClickable() const { return _clickable; }

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    IconView* _icon;
    QLabel* _title;
    QLabel* _subtitle;
    QHBoxLayout* _trailing;
    bool _clickable;
};

} // namespace zendari
