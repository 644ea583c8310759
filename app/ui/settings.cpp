/*
 * Builds the settings screen as a column of titled cards and keeps what they show in step with the
 * vault, the lock, backup, tray and browser-bridge state. The constructor creates the rows once,
 * then calls refresh(), which a timer repeats; the browser rows alone are torn down and rebuilt,
 * when the port or the pairings change. A click or switch flip mostly starts a coroutine through
 * runFlow, and its finish callback calls refresh(), so controls follow the stored state and not
 * the click. Those coroutines can outlast the screen, so they hold a QPointer to it and test that
 * after waiting. The two dialogs at the end, about and licences, run one after the other in a
 * single coroutine.
 */
#include "ui/settings.h"

#include "bridge/server.h"
#include "core/auto_backup.h"
#include "core/user_verifier.h"
#include "core/vault.h"
#include "ui/about_nimsey.h"
#include "ui/accessibility.h"
#include "ui/backup_ui.h"
#include "ui/flow.h"
#include "ui/icons.h"
#include "ui/import_flows.h"
#include "ui/lock_switch.h"
#include "ui/navigator.h"
#include "ui/overlay.h"
#include "ui/platform_words.h"
#include "ui/global_shortcut.h"
#include "ui/quick_copy.h"
#include "ui/tray.h"
#include "ui/settings_row.h"
#include "ui/swatch_tile.h"
#include "ui/theme.h"
#include "ui/top_bar.h"
#include "ui/widgets.h"

#include <QAccessible>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <zendari_version.h>

namespace zendari {

using namespace Qt::StringLiterals;

namespace {

// Tiles left to right, wrapping onto further lines.
class FlowBox : public QWidget {
public:
    // A layout asks for heightForWidth() only when the size policy says height depends on width;
    // without this flag a second line of tiles would get no room.
    explicit FlowBox(QWidget* parent) : QWidget(parent) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    // Tiles are placed in the order they are added. updateGeometry() tells the surrounding layout
    // that the wanted height may have changed.
    void add(QWidget* w) {
        w->setParent(this);
        _items << w;
        updateGeometry();
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return place(width, false); }
    // Answers for the present width, taken as at least 1 so that a box not yet laid out still gets
    // a usable height.
    QSize sizeHint() const override { return {width(), heightForWidth(std::max(width(), 1))}; }
    // The first tile's size alone, so the screen can be narrowed until the tiles stand in a single
    // column.
    QSize minimumSizeHint() const override { return _items.isEmpty() ? QSize() : _items.first()->sizeHint(); }

protected:
    // Moves the tiles with the same arithmetic that heightForWidth() measured with, so the height
    // given and the height used agree.
    void resizeEvent(QResizeEvent*) override { place(width(), true); }

private:
    static constexpr int kGap = 12;
    // Walks the tiles once, either just measuring or also moving them, and returns the height
    // used; 0 when there are none. With width 320 and tiles 100 wide, the first two start at 0 and
    // 112; the third would start at 224 and end at 324, so it wraps to x = 0 on the next line.
    int place(int width, bool move) const {
        int x = 0, y = 0, rowHeight = 0;
        for (QWidget* w : _items) {
            const QSize s = w->sizeHint();
            // The x > 0 test keeps a tile wider than the whole box on the line it starts, where
            // wrapping would gain nothing and leave an empty line above it.
            if (x > 0 && x + s.width() > width) {
                x = 0;
                y += rowHeight + kGap;
                rowHeight = 0;
            }
            if (move)
                w->setGeometry(x, y, s.width(), s.height());
            x += s.width() + kGap;
            // A line is as high as its tallest tile, so tiles of different heights don't overlap
            // the line below.
            rowHeight = std::max(rowHeight, s.height());
        }
        return y + rowHeight;
    }
    QList<QWidget*> _items;
};

// The section's label is kept both as the accessible name and as the "section" property, so a card
// can be found by its heading.
QFrame* card(QWidget* parent, const QString& name) {
    auto* c = new QFrame(parent);
    c->setObjectName(u"card"_s);
    c->setAccessibleName(name);
    c->setProperty("section", name);
    return c;
}

QFrame* thinLine(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setObjectName(u"divider"_s);
    line->setFrameShape(QFrame::HLine);
    return line;
}

} // namespace

// The order matters: the overlay host is settled before any builder runs, and refresh() comes last
// because it uses the lock switch, the device-time row and the browser rows without checking that
// they exist.
SettingsScreen::SettingsScreen(Vault& vault, Services services, QWidget* parent)
    : QWidget(parent), _vault(vault), _s(std::move(services)) {
    setObjectName(u"settingsScreen"_s);
    if (!_s.overlayHost)
        _s.overlayHost = this;

    QVBoxLayout* column = makeScreenColumn(
        this, u"Settings"_s, u"settings"_s,
        [this] {
            if (_s.close)
                _s.close();
        },
        QMargins(16, 8, 16, 32), 640);
    _buildAppearance(_section(column, u"Appearance"_s));
    _buildSecurity(_section(column, u"Security"_s));
    _browserRows = _section(column, u"Browser extension"_s); // filled by _browserSection
    _buildBackup(_section(column, u"Backup"_s));
    // Either service is enough for the card to appear; _buildQuickCopy() leaves out the half whose
    // service is missing.
    if (_s.quickCopy || _s.tray)
        _buildQuickCopy(_section(column, u"Quick copy"_s));
    _buildAbout(_section(column, u"About"_s));
    column->addStretch();

    _tick = new QTimer(this);
    _tick->setInterval(_s.tick);
    connect(_tick, &QTimer::timeout, this, &SettingsScreen::refresh);
    _tick->start();
    // Fills the browser card and sets the switches at once; otherwise they would stay blank or
    // wrong until the first tick.
    refresh();
}

// Adds a caption and an empty card to the column and returns the card's layout. The builders get
// the card back as the layout's parentWidget() and make their rows children of it.
QVBoxLayout* SettingsScreen::_section(QVBoxLayout* column, const QString& label) {
    QWidget* columnWidget = column->parentWidget();
    column->addSpacing(16);
    column->addWidget(new CapsLabel(label, columnWidget));
    column->addSpacing(8);
    QFrame* c = card(columnWidget, label);
    column->addWidget(c);
    auto* inner = new QVBoxLayout(c);
    inner->setContentsMargins(4, 4, 4, 4);
    inner->setSpacing(0);
    return inner;
}

void SettingsScreen::_buildAppearance(QVBoxLayout* inner) {
    inner->setContentsMargins(16, 16, 16, 14);
    auto* flow = new FlowBox(inner->parentWidget());
    flow->setObjectName(u"swatches"_s);
    for (const PaletteEntry& entry : paletteTable()) {
        auto* tile = new SwatchTile(entry.key, _s.theme, flow);
        // The click handler runs long after the loop has ended, so it captures its own copy of the
        // key and not the loop's reference.
        const QString key = entry.key;
        connect(tile, &QAbstractButton::clicked, this, [this, key] {
            // The finish callback captures a QPointer and not `this`, since the screen may have
            // been closed while the save was under way.
            runFlow(_s.overlayHost, _pickTheme(key), [self = QPointer(this)] {
                if (self)
                    self->refresh();
            });
        });
        flow->add(tile);
        _swatches << tile;
    }
    inner->addWidget(flow);
}

// The switch isn't set here: refresh() gives it its first position at the end of the constructor,
// and again after each _setLock() run that ends with the screen still there.
void SettingsScreen::_buildSecurity(QVBoxLayout* inner) {
    auto* row = new SettingsRow(u"lock"_s, &Palette::accent, u"Lock the app"_s, lockSubtitle(), false,
                                inner->parentWidget());
    row->setObjectName(u"lockRow"_s);
    installAccessibleInterfaces();
    _lock = new LockSwitch(row);
    _lock->setObjectName(u"switch"_s);
    _lock->setAccessibleName(u"Lock the app"_s);
    _lock->setCursor(Qt::PointingHandCursor);
    _lock->setFixedSize(_lock->sizeHint());
    row->trailing()->addWidget(_lock);
    connect(_lock, &LockSwitch::flipRequested, this, [this](bool on) {
        runFlow(_s.overlayHost, _setLock(on), [self = QPointer(this)] {
            if (self)
                self->refresh();
        });
    });
    inner->addWidget(row);
}

// Builds the tray row, the shortcut rows, or both with a line between. The constructor calls it
// only when at least one of the two services is given.
void SettingsScreen::_buildQuickCopy(QVBoxLayout* inner) {
    QWidget* card = inner->parentWidget();
    if (_s.tray) {
        _trayRow = new SettingsRow(u"shield"_s, &Palette::accent, u"Show in the notification area"_s,
                                   u"Closing the window keeps Zendari Auth running there"_s, false, card);
        _trayRow->titleLabel()->setWordWrap(true);
        _trayRow->subtitleLabel()->setWordWrap(true);
        _trayRow->setObjectName(u"trayRow"_s);
        _traySwitch = new LockSwitch(_trayRow);
        _traySwitch->setObjectName(u"traySwitch"_s);
        _traySwitch->setAccessibleName(u"Show in the notification area"_s);
        _traySwitch->setCursor(Qt::PointingHandCursor);
        _traySwitch->setFixedSize(_traySwitch->sizeHint());
        _trayRow->trailing()->addWidget(_traySwitch);
        connect(_traySwitch, &LockSwitch::flipRequested, this, [this](bool on) {
            runFlow(_s.overlayHost, _s.tray->setOn(on), [self = QPointer(this)] {
                if (self)
                    self->refresh();
            });
        });
        inner->addWidget(_trayRow);
        // With a tray but no quick copy the card ends here, and nothing below may run because it
        // uses _s.quickCopy unchecked.
        if (!_s.quickCopy)
            return;
        inner->addWidget(thinLine(card));
    }
    _shortcutRow = new SettingsRow(u"keyboard"_s, &Palette::accent, u"Shortcut"_s, QString(), false, card);
    _shortcutRow->setObjectName(u"shortcutRow"_s);
    _shortcutRow->subtitleLabel()->setWordWrap(true);
    // The keys and "None" go on a line of their own under the row: beside it they'd widen the screen.
    auto* keysLine = new QWidget(card);
    auto* keysLayout = new QHBoxLayout(keysLine);
    keysLayout->setContentsMargins(56, 0, 12, 10);
    _shortcutEdit = new QKeySequenceEdit(keysLine);
    _shortcutEdit->setObjectName(u"shortcutEdit"_s);
    _shortcutEdit->setAccessibleName(u"Quick copy shortcut"_s);
    _shortcutEdit->setFixedWidth(140);
    keysLayout->addWidget(_shortcutEdit);
    auto* none = new QPushButton(u"None"_s, keysLine);
    none->setObjectName(u"shortcutNone"_s);
    none->setAccessibleName(u"No quick copy shortcut"_s);
    keysLayout->addWidget(none);
    keysLayout->addStretch();
    inner->addWidget(_shortcutRow);
    inner->addWidget(keysLine);
    // The keys count once the edit has them all (it waits a moment for more); only the first combination.
    connect(_shortcutEdit, &QKeySequenceEdit::editingFinished, this, [this] {
        // The edit can hold several combinations in a row, while a global shortcut is one. After
        // "Ctrl+K, Ctrl+C" only keys[0], Ctrl+K, is compared, checked and stored.
        const QKeySequence keys = _shortcutEdit->keySequence();
        // Emptiness is tested first because keys[0] needs at least one combination. Nothing typed,
        // or the shortcut already in use, stores nothing; _showShortcut() then puts the edit back,
        // dropping any extra combinations.
        if (keys.isEmpty() || QKeySequence(keys[0]) == _s.quickCopy->shortcut()) {
            _showShortcut();
            return;
        }
        if (!GlobalShortcut::acceptable(keys[0])) {
            // A stray key (Escape, a bare letter) leaves the keys that work; the row says why these can't.
            _showShortcut();
            // Set after _showShortcut(), which writes the normal status into the same label and
            // would wipe the reason. The reason then stays until _showShortcut() runs again, as
            // the timer's refresh() doesn't touch this row.
            const QString why = QuickCopy::unusableKeysText(QKeySequence(keys[0]));
            _shortcutRow->subtitleLabel()->setText(why);
            _shortcutRow->setAccessibleDescription(why);
            return;
        }
        // No finish callback here or for "None": the row follows QuickCopy's shortcutChanged
        // signal, connected below.
        runFlow(_s.overlayHost, _s.quickCopy->setShortcut(QKeySequence(keys[0])));
    });
    // An empty sequence is the stored choice of no shortcut, which differs from never having
    // chosen one: that gives the default.
    connect(none, &QPushButton::clicked, this,
            [this] { runFlow(_s.overlayHost, _s.quickCopy->setShortcut(QKeySequence())); });
    connect(_s.quickCopy, &QuickCopy::shortcutChanged, this, &SettingsScreen::_showShortcut);
    _showShortcut();
}

// Puts the shortcut in force into the edit and its state into the row, for sighted users and
// screen readers alike. Does nothing when the card was built for the tray alone.
void SettingsScreen::_showShortcut() {
    if (!_shortcutRow || !_s.quickCopy)
        return;
    _shortcutEdit->setKeySequence(_s.quickCopy->shortcut());
    _shortcutRow->subtitleLabel()->setText(_s.quickCopy->statusText());
    _shortcutRow->setAccessibleDescription(_s.quickCopy->statusText());
}

// Builds the three one-off backup actions from a table, then, if automatic backup is offered, its
// switch and the row for changing it.
void SettingsScreen::_buildBackup(QVBoxLayout* inner) {
    QWidget* card = inner->parentWidget();
    struct Task {
        const char16_t* icon;
        const char16_t* title;
        const char16_t* subtitle;
        const char16_t* name;
        // Selects the flow in the click handler below: 0 exports encrypted, 1 imports, and any
        // other value exports plain text, so a new row needs its own branch there.
        int which;
    };
    const Task tasks[] = {
        {u"download", u"Export backup", u"An encrypted file, locked with a passphrase you choose",
         u"exportBackupRow", 0},
        {u"upload_file", u"Import backup", u"Adds accounts from a backup file; skips ones you already have",
         u"importBackupRow", 1},
        {u"description", u"Export as plain text", u"Unencrypted setup links, for moving to another app",
         u"exportPlainRow", 2},
    };
    bool first = true;
    for (const Task& t : tasks) {
        if (!first)
            inner->addWidget(thinLine(card));
        first = false;
        auto* row = new SettingsRow(QString::fromUtf16(t.icon), &Palette::accent, QString::fromUtf16(t.title),
                                    QString::fromUtf16(t.subtitle), true, card);
        row->setObjectName(QString::fromUtf16(t.name));
        // Copied out because the table is local to this method and is gone by the time the row is
        // clicked.
        const int which = t.which;
        connect(row, &QAbstractButton::clicked, this, [this, which] {
            // The flows take a plain QWidget pointer that turns null if the screen goes away. The
            // cast back in the finish callback holds because the pointer was made from this very
            // SettingsScreen.
            const QPointer<QWidget> screen(this);
            QCoro::Task<> flow = which == 0   ? exportBackupFlow(screen, _s.overlayHost, _s.files, _vault)
                                 : which == 1 ? importBackupFlow(screen, _s.overlayHost, _s.files, _vault)
                                              : exportPlainFlow(screen, _s.overlayHost, _s.files, _vault);
            runFlow(_s.overlayHost, std::move(flow), [screen] {
                if (screen)
                    static_cast<SettingsScreen*>(screen.data())->refresh();
            });
        });
        inner->addWidget(row);
    }
    // Leaves _autoRow unset, which is what refresh() tests before it touches any of the
    // automatic-backup widgets.
    if (!_s.autoBackup)
        return;
    inner->addWidget(thinLine(card));
    _autoRow = new SettingsRow(u"history"_s, &Palette::accent, u"Back up automatically"_s, _autoBackupSubtitle(),
                               false, card);
    _autoRow->setObjectName(u"autoBackupRow"_s);
    _autoSwitch = new LockSwitch(_autoRow);
    _autoSwitch->setObjectName(u"autoBackupSwitch"_s);
    _autoSwitch->setAccessibleName(u"Back up automatically"_s);
    _autoSwitch->setCursor(Qt::PointingHandCursor);
    _autoSwitch->setFixedSize(_autoSwitch->sizeHint());
    _autoSwitch->setChecked(_s.autoBackup->isOn());
    _autoRow->trailing()->addWidget(_autoSwitch);
    // Like the lock's, the switch moves only once the setting has changed.
    connect(_autoSwitch, &LockSwitch::flipRequested, this, [this](bool on) {
        const QPointer<QWidget> screen(this);
        // Turning on goes through the set-up flow, since a folder and passphrase have to be chosen
        // first. If the setting ends up unchanged, refresh() finds the switch already right.
        _runBackupFlow(on ? setUpAutoBackupFlow(screen, _s.overlayHost, _s.files, _s.autoBackup)
                          : turnOffAutoBackupFlow(screen, _s.overlayHost, _s.autoBackup));
    });
    inner->addWidget(_autoRow);
    // The line is kept in a member along with the row under it, so that refresh() can hide both
    // while automatic backup is off and no stray divider remains.
    _autoChangeLine = thinLine(card);
    inner->addWidget(_autoChangeLine);
    _autoChange = new SettingsRow(u"settings_backup_restore"_s, &Palette::accent,
                                  u"Change backup folder or passphrase"_s,
                                  u"New files go to the folder you choose, locked with the new passphrase"_s, true,
                                  card);
    _autoChange->setObjectName(u"autoBackupChangeRow"_s);
    connect(_autoChange, &QAbstractButton::clicked, this, [this] {
        // The same flow as for turning on: choosing a new folder or passphrase is simply setting
        // up again.
        _runBackupFlow(setUpAutoBackupFlow(QPointer<QWidget>(this), _s.overlayHost, _s.files, _s.autoBackup));
    });
    inner->addWidget(_autoChange);
    // The backup state can change without a click on this screen; the signal shows that at once
    // and not at the next tick.
    connect(_s.autoBackup.data(), &AutoBackup::changed, this, &SettingsScreen::refresh);
}

// The shared ending of the automatic-backup flows: refresh the screen if it still exists, whatever
// the flow's outcome was.
void SettingsScreen::_runBackupFlow(QCoro::Task<> flow) {
    runFlow(_s.overlayHost, std::move(flow), [screen = QPointer(this)] {
        if (screen)
            screen->refresh();
    });
}

// Three answers: off, on with nothing written yet, and on with the time of the last file. The null
// test matters because the service may be gone while the screen is still open.
QString SettingsScreen::_autoBackupSubtitle() const {
    if (!_s.autoBackup || !_s.autoBackup->isOn())
        return u"Off"_s;
    const QString folder = QDir::toNativeSeparators(_s.autoBackup->folder());
    const std::optional<Timestamp> last = _s.autoBackup->lastWritten();
    if (!last)
        return u"To %1 · no backup yet"_s.arg(folder);
    // The timestamp counts from the epoch, so it goes to Qt as milliseconds and is turned into
    // local time. The fixed US English locale keeps the month in the language of the rest of the
    // text, as in "Mar 5, 14:07".
    const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(last->time_since_epoch()).count();
    const QString when = QLocale(QLocale::English, QLocale::UnitedStates)
                             .toString(QDateTime::fromMSecsSinceEpoch(ms).toLocalTime(), u"MMM d, HH:mm"_s);
    // Both values go in through one arg() call, which replaces the markers in a single pass. With
    // two chained calls, a folder name containing "%2" would swallow the date.
    return u"To %1 · last backup %2"_s.arg(folder, when);
}

void SettingsScreen::_buildAbout(QVBoxLayout* inner) {
    QWidget* card = inner->parentWidget();
    auto* nimsey = new SettingsRow(u"favorite"_s, &Palette::accent, u"About Nimsey"_s,
                                   u"A note from the person who makes Zendari Auth"_s, true, card);
    nimsey->setObjectName(u"aboutNimseyRow"_s);
    connect(nimsey, &QAbstractButton::clicked, this, &SettingsScreen::_openAboutNimsey);
    inner->addWidget(nimsey);
    inner->addWidget(thinLine(card));
    // Kept in a member because refresh() rewrites its title on each tick, which makes the row a
    // running clock to compare with another one.
    _deviceTime = new SettingsRow(u"schedule"_s, &Palette::muted, deviceTimeTitle(),
                                  u"Codes rejected? Codes depend on the clock. Make sure your device sets "
                                  u"its time automatically."_s,
                                  false, card);
    _deviceTime->setObjectName(u"deviceTimeRow"_s);
    inner->addWidget(_deviceTime);
    inner->addWidget(thinLine(card));
    auto* about =
        new SettingsRow(u"info"_s, &Palette::accent, u"About Zendari Auth"_s, QString(), true, card);
    about->subtitleLabel()->hide();
    about->setObjectName(u"aboutRow"_s);
    connect(about, &QAbstractButton::clicked, this, [this] { runFlow(_s.overlayHost, showAbout()); });
    inner->addWidget(about);
}

// A vault without the key counts as unlocked, and so does a value that isn't the JSON boolean
// true.
bool SettingsScreen::_lockOn() const {
    const auto it = _vault.settings.find("lock");
    return it != _vault.settings.end() && *it == true;
}

// Reads the injected clock when there is one, otherwise the system's, and shows it in the device's
// time zone: 12:00:05 UTC reads "Device time 14:00:05" on a device two hours ahead.
QString SettingsScreen::deviceTimeTitle() const {
    const Timestamp now = _s.clock ? _s.clock->now() : nowUtc();
    const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    return u"Device time "_s + QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().toString(u"HH:mm:ss"_s);
}

// Brings the widgets in line with the stored state. It runs on each tick and after flows, so it
// must stay cheap and repeatable: switches are set only when they differ, and the browser rows are
// rebuilt only on a change.
void SettingsScreen::refresh() {
    for (SwatchTile* tile : std::as_const(_swatches))
        tile->sync();
    if (_lock->isChecked() != _lockOn())
        _lock->setChecked(_lockOn());
    if (_autoRow) {
        // If the service has gone away, the switch reads off, the subtitle says "Off" and the
        // change row disappears.
        const bool on = _s.autoBackup && _s.autoBackup->isOn();
        if (_autoSwitch->isChecked() != on)
            _autoSwitch->setChecked(on);
        _autoRow->subtitleLabel()->setText(_autoBackupSubtitle());
        _autoChange->setVisible(on);
        _autoChangeLine->setVisible(on);
    }
    // Reads the vault's setting and not the tray icon itself, so the switch shows what was chosen.
    // _traySwitch is unset when the screen has no tray service.
    if (_traySwitch && _traySwitch->isChecked() != TrayIcon::settingOn(_vault))
        _traySwitch->setChecked(TrayIcon::settingOn(_vault));
    _deviceTime->titleLabel()->setText(deviceTimeTitle());
    // The accessible name doesn't follow the label by itself; without this a screen reader would
    // go on reading an old time.
    _deviceTime->setAccessibleName(_deviceTime->titleLabel()->text());
    _browserSection();
}

// Shows the bridge's state and one row per paired browser. It compares the port and the origins
// with those last shown and returns early when both match.
void SettingsScreen::_browserSection() {
    BridgeServer* server = _s.bridge ? _s.bridge->server() : nullptr;
    // A missing bridge, a missing server and a server without a port all come out as no port, and
    // so as "Not running".
    const std::optional<quint16> port = server ? server->port() : std::nullopt;
    // When the server does not run, its pairings stay stored but no browser is listed.
    const QStringList origins = port ? server->pairedOrigins() : QStringList();
    // Rebuilt only when something changed, so that a row keeps the keyboard across the tick.
    if (_browserBuilt && origins == _shownOrigins && port == _shownPort)
        return;
    // Needed for the first call: with no server the port and the list are both empty, just like
    // the remembered values before anything was shown, and the status row would otherwise not be
    // made.
    _browserBuilt = true;
    _shownOrigins = origins;
    _shownPort = port;
    // takeAt() hands over the layout item but not its widget, so each is disposed of separately.
    // The widget goes through deleteLater() because a rebuild can follow from a click on one of
    // these rows, whose button may still be handling its signal.
    while (QLayoutItem* item = _browserRows->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }

    QWidget* parent = _browserRows->parentWidget();
    SettingsRow* status;
    if (port) {
        status =
            new SettingsRow(u"link"_s, &Palette::green, u"Ready for the browser extension"_s,
                            u"Listening on this computer only (127.0.0.1:%1). Works while Zendari Auth is "
                            u"open."_s.arg(*port),
                            false, parent);
    } else {
        status =
            new SettingsRow(u"link_off"_s, &Palette::red, u"Not running"_s,
                            u"Ports %1–%2 are all in use by other programs, so the extension can't connect. "
                            u"Restart your computer and try again."_s.arg(kBridgePorts.front())
                                .arg(kBridgePorts.back()),
                            false, parent);
    }
    status->setObjectName(u"bridgeStatusRow"_s);
    _browserRows->addWidget(status);

    for (const QString& origin : origins) {
        _browserRows->addWidget(thinLine(parent));
        // The last eight characters tell several browsers apart without filling the row: an origin
        // ending in "abcdefghijkl" shows as "efghijkl". The whole origin stays in the property and
        // is what unpairing uses.
        auto* row = new SettingsRow(u"extension"_s, &Palette::muted, u"Paired browser"_s,
                                    u"Extension "_s + origin.right(8), false, parent);
        row->setObjectName(u"pairedBrowserRow"_s);
        row->setProperty("origin", origin);
        auto* unpair = makeButton(u"Unpair"_s, "outlined", u"unpairButton"_s, row);
        unpair->setAccessibleName(u"Unpair "_s + origin.right(8));
        row->trailing()->addWidget(unpair);
        connect(unpair, &QPushButton::clicked, this, [this, origin] {
            // Asked for again at the click, since the server may have stopped after the row was
            // built.
            BridgeServer* s = _s.bridge ? _s.bridge->server() : nullptr;
            if (!s)
                return;
            // Once the pairing is gone the list of origins differs from the one shown, so
            // refresh() rebuilds the rows without waiting for a tick.
            runFlow(_s.overlayHost, s->unpair(origin), [self = QPointer(this)] {
                if (self)
                    self->refresh();
            });
        });
        _browserRows->addWidget(row);
    }
}

// Stores the key, waits for the save, then applies the theme. The key is taken by value because
// the coroutine outlives the caller's string.
QCoro::Task<> SettingsScreen::_pickTheme(QString key) {
    const QPointer<SettingsScreen> self(this);
    // Copied before the wait: the screen may be gone afterwards, and the theme must still change
    // without reading a member.
    ThemeChoice* theme = _s.theme;
    _vault.settings["theme"] = key.toStdString();
    // Applied whether or not the save works, as every change is: one that couldn't be saved stays in
    // memory, flagged as not saved, until a save works.
    co_await _vault.saveChange();
    if (theme)
        theme->set(key); // repaints the whole program
    if (self)
        refresh();
}

// Changes the lock setting only after the user has been verified, for turning it off as well as
// on. Without a verifier `verified` stays false, so neither is possible. An exception, a refusal,
// or the screen closing during the prompt leaves the setting as it was.
QCoro::Task<> SettingsScreen::_setLock(bool on) {
    if (_lockBusy)
        co_return; // one prompt at a time
    const QPointer<SettingsScreen> self(this);
    // Stays set across the waits so that a second flip can't open another prompt. Each path that
    // goes on with the screen alive must clear it, or the switch would stop responding until the
    // screen is reopened.
    _lockBusy = true;
    // The local shared pointer keeps the verifier alive through both waits, even if the screen
    // that holds the other reference is destroyed.
    const std::shared_ptr<UserVerifier> verifier = _s.verifier;
    QWidget* const host = _s.overlayHost;
    bool verified = false;
    if (verifier) {
        try {
            // Availability matters only for turning on, where it spares the user a lock this
            // device couldn't open. Turning off goes straight to the prompt.
            if (on) {
                const bool available = co_await verifier->isAvailable();
                if (!available) {
                    // Without the screen there is nobody to tell, and the members behind _lockBusy
                    // no longer exist.
                    if (self) {
                        _lockBusy = false;
                        _say(host, lockUnavailableMessage());
                    }
                    co_return;
                }
            }
            const QString reason = on ? u"Turn on the app lock"_s : u"Turn off the app lock"_s;
            verified = co_await verifier->verify(reason);
        } catch (...) {
            verified = false; // an error counts as a refusal, without a message
        }
    }
    // Must come before _lockBusy and _vault are used, as both are reached through `this`.
    if (!self)
        co_return;
    _lockBusy = false;
    if (!verified)
        co_return;
    // As with every change, a failed save leaves the lock switched as asked and flagged as not saved, the
    // switch showing what the Gate applies.
    _vault.settings["lock"] = on;
    co_await _vault.saveChange();
    if (self)
        refresh();
}

// Opens the page on top of this one, which works only when the screen's direct parent is the
// Navigator; anywhere else the click does nothing.
void SettingsScreen::_openAboutNimsey() {
    auto* navigator = qobject_cast<Navigator*>(parentWidget());
    if (!navigator)
        return;
    // The close callback has to be handed to the page's constructor, before there is a page to
    // point to. The shared holder is filled in afterwards, and its QPointer turns null when the
    // page is deleted.
    auto page = std::make_shared<QPointer<QWidget>>();
    AboutNimseyScreen::Services about;
    about.openUrl = _s.openUrl;
    about.close = [navigator = QPointer<Navigator>(navigator), page] {
        // Pops only while that page is the one showing, so a repeated or late close can't remove a
        // different screen.
        if (navigator && *page && navigator->currentWidget() == *page)
            navigator->pop();
    };
    auto* screen = new AboutNimseyScreen(std::move(about));
    *page = screen;
    navigator->push(screen);
}

// Makes one line per bundled component, for the plain-text label in the licences dialog. A library
// added to the program needs its own entry here.
QString componentLicences() {
    struct Component {
        const char16_t* name;
        const char16_t* licence;
        const char16_t* holder;
    };
    const Component components[] = {
        {u"Qt 6", u"GNU Lesser General Public License v3", u"The Qt Company Ltd. and other contributors"},
        {u"OpenSSL 3", u"Apache License 2.0", u"The OpenSSL Project Authors"},
        {u"ZXing-cpp", u"Apache License 2.0", u"Axel Waggershauser and the ZXing authors"},
        {u"QtKeychain", u"Modified BSD License", u"Frank Osterfeld and contributors"},
        {u"QCoro", u"MIT License", u"Daniel Vrátil and contributors"},
        {u"JSON for Modern C++ (nlohmann-json)", u"MIT License", u"Niels Lohmann"},
        {u"Material Symbols", u"Apache License 2.0", u"Google LLC"},
    };
    QStringList lines;
    for (const Component& c : components)
        lines << u"%1 — %2. Copyright %3."_s.arg(QString::fromUtf16(c.name), QString::fromUtf16(c.licence),
                                                 QString::fromUtf16(c.holder));
    return lines.join(u'\n');
}

// Shows the about box and, if asked, the licences after it. Members are read only before the first
// wait, so the coroutine can carry on after the settings screen is gone as long as the host
// remains.
QCoro::Task<> SettingsScreen::showAbout() {
    // The window may close while a box is open: check it is still there after every wait.
    QPointer<QWidget> host = _s.overlayHost;
    auto* dialog = new OverlayDialog(host, u"Zendari Auth"_s);
    dialog->setObjectName(u"aboutDialog"_s);
    dialog->addText(QStringLiteral(ZENDARI_VERSION_TEXT), u"aboutVersion"_s)->setProperty("role", u"muted"_s);
    dialog->addText(
        u"No account, no server, no tracking. Your setup keys are stored encrypted on this device "
        u"and never leave it."_s,
        u"aboutText"_s);
    dialog->addButton(u"View licenses"_s, OverlayDialog::ButtonKind::text, u"viewLicensesButton"_s);
    dialog->addButton(u"Close"_s, OverlayDialog::ButtonKind::text, u"closeButton"_s);
    const std::optional<int> answer = co_await dialog->exec();
    // Only answer 0, from "View licenses", the button added first, leads on. An empty answer also
    // compares unequal to 0, so it ends here like "Close" does.
    if (answer != 0 || !host)
        co_return;

    auto* licences = new OverlayDialog(host, u"Licenses"_s);
    licences->setObjectName(u"licensesDialog"_s);
    auto* scroll = new QScrollArea;
    scroll->setAccessibleName(u"Licenses"_s); // a stop of the Tab key, which scrolls the text
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Half the host's height, but at least 160: a host 900 high allows 450, one 200 high still
    // allows 160. Longer text scrolls, so the buttons below stay in view.
    scroll->setMaximumHeight(std::max(160, host->height() / 2));
    auto* list = new QLabel(componentLicences());
    list->setObjectName(u"licensesText"_s);
    list->setContentsMargins(12, 10, 12, 10); // clear of the edges of its box
    list->setTextFormat(Qt::PlainText);
    list->setWordWrap(true);
    list->setTextInteractionFlags(Qt::TextSelectableByMouse);
    scroll->setWidget(list);
    licences->body()->addWidget(scroll);
    // Qt's own box, with its licence, opens over this list and goes back to it.
    QPushButton* aboutQt =
        licences->addActionButton(u"About Qt"_s, OverlayDialog::ButtonKind::text, u"aboutQtButton"_s);
    // With the dialog as the connection's context, the handler is dropped together with it and
    // can't use a dead `licences` pointer.
    QObject::connect(aboutQt, &QPushButton::clicked, licences,
                     [licences] { QMessageBox::aboutQt(licences->window(), u"About Qt"_s); });
    licences->addButton(u"Close"_s, OverlayDialog::ButtonKind::text, u"closeButton"_s);
    co_await licences->exec();
}

} // namespace zendari
