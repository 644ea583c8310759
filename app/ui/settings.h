#pragma once
// The one screen for preferences and upkeep: the theme, the app lock, the browser bridge and its paired
// browsers, the backup tasks, the device clock and the about information. Redrawn once a second.

#include "core/clock.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class BridgeSlot;
class FileDialogs;
class QHBoxLayout;
class QLabel;
class QTimer;
class QVBoxLayout;
class ThemeChoice;
class UserVerifier;
class Vault;
class IconView;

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

class SettingsScreen : public QWidget {
    Q_OBJECT

public:
    struct Services {
        std::shared_ptr<const Clock> clock;
        std::shared_ptr<UserVerifier> verifier;
        BridgeSlot* bridge = nullptr; // the running server, when there is one
        ThemeChoice* theme = nullptr;
        std::shared_ptr<FileDialogs> files;
        QWidget* overlayHost = nullptr; // where dialogs and snack messages are drawn
        std::function<void()> close;
        // Opens a web address in the default browser (the about page's support button).
        std::function<void(const QString& url)> openUrl;
        std::chrono::milliseconds tick{1000};
    };

    SettingsScreen(Vault& vault, Services services, QWidget* parent = nullptr);

    QCoro::Task<> _setLock(bool on);
    QCoro::Task<> _pickTheme(QString key);
    // The status row and one row per paired browser, from the bridge server as it is now.
    void _browserSection();

    // "Device time 09:05:07" for the clock's now, in local time.
    QString deviceTimeTitle() const;
    // The about box: name, version, the promise, "View licenses" and "Close".
    QCoro::Task<> showAbout();

public Q_SLOTS:
    // Everything shown, recomputed from the vault, the theme choice and the bridge.
    void refresh();

private:
    void _openAboutNimsey();
    bool _lockOn() const;

    Vault& _vault;
    Services _s;
    QTimer* _tick;
    QList<SwatchTile*> _swatches;
    LockSwitch* _lock;
    bool _lockBusy = false;
    QVBoxLayout* _browserRows;
    QStringList _shownOrigins;
    std::optional<quint16> _shownPort;
    bool _browserBuilt = false;
    SettingsRow* _deviceTime;
};

// The licences of what ships inside the program, for the about box.
QString componentLicences();
