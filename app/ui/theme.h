#pragma once
// The named colour palettes, the user's theme choice, and how a choice becomes the palette screens draw
// with and the toolkit's look (a QPalette and a generated style sheet).

#include "core/json.h"

#include <QColor>
#include <QObject>
#include <QPalette>
#include <QString>
#include <optional>
#include <vector>

namespace zendari {

enum class Brightness { dark, light };

struct AppPalette {
    QString name;
    Brightness brightness;
    QColor background; // window background, app bar, text-field fill
    QColor panel;      // raised surfaces: dialogs, menus, snack messages
    QColor card;
    QColor line;       // borders and dividers
    QColor lineBright; // stronger borders
    QColor text;
    QColor muted;  // secondary text, icons, hints
    QColor accent; // primary actions and selection
    QColor green;  // positive state
    QColor red;    // errors and destructive actions
};

// The table, in the order the settings screen lists it. "auto" has no palette: it follows the platform.
struct PaletteEntry {
    QString key;
    std::optional<AppPalette> palette;
};
const std::vector<PaletteEntry>& paletteTable();
// The palette of a key, or none for "auto" and for keys not in the table.
std::optional<AppPalette> paletteFor(const QString& key);

// The current theme key, observable. Setting the value it already holds notifies nobody.
class ThemeChoice : public QObject {
    Q_OBJECT

public:
    const QString& value() const { return _value; }
    void set(const QString& key);

Q_SIGNALS:
    void changed(const QString& key);

private:
    QString _value = QStringLiteral("auto");
};

// The palette screens draw with; "dark" until the root application first resolves one. It is the one
// place painters read colours from, and only applyTheme() changes it.
class Palette {
public:
    static const AppPalette& current();
    static void setCurrent(const AppPalette& palette);

    static QColor background() { return current().background; }
    static QColor panel() { return current().panel; }
    static QColor card() { return current().card; }
    static QColor line() { return current().line; }
    static QColor lineBright() { return current().lineBright; }
    static QColor text() { return current().text; }
    static QColor muted() { return current().muted; }
    static QColor accent() { return current().accent; }
    static QColor green() { return current().green; }
    static QColor red() { return current().red; }
    // Text and icons on accent- or red-filled parts: white in every palette.
    static QColor onAccent();
    // The barrier drawn over the screen beneath a dialog.
    static QColor scrim();
    // The faint tint of a card under the mouse.
    static QColor hoverTint();
};

// Sets the choice from the vault's "theme" setting: absent or unknown values count as "auto"; the setting
// itself is left as it is.
void applyStoredTheme(const Json& settings, ThemeChoice& choice);

// The toolkit's look for a palette: the widget palette and a style sheet for every themed part. Pure: it
// reads only `palette` and changes nothing; applyTheme() is what puts a theme in use.
struct Theme {
    QPalette palette;
    QString styleSheet;
    Brightness brightness;
};
Theme buildTheme(const AppPalette& palette);

// What a theme choice comes to on a platform in light or dark mode. Only the theme in use is built: the
// other mode's would be rebuilt anyway on the next change of brightness.
struct ResolvedTheme {
    bool followsPlatform; // theme mode: the platform's, or fixed by the palette
    AppPalette current;   // what Palette::current() becomes
    Theme active;         // the theme to apply now
};
ResolvedTheme resolveTheme(const QString& choice, bool platformIsDark);

// Puts a resolved theme in use for the whole application: Palette::current(), the application's palette
// and its style sheet. Widgets already shown pick up the style sheet at once; parts that paint themselves
// must be asked to repaint (the root application does that).
void applyTheme(const ResolvedTheme& theme);

} // namespace zendari
