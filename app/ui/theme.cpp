#include "ui/theme.h"

#include <QApplication>

namespace zendari {

using namespace Qt::StringLiterals;

namespace {

QColor argb(QRgb value) {
    return QColor::fromRgba(value);
}

AppPalette make(const QString& name, Brightness b, QRgb background, QRgb panel, QRgb card, QRgb line,
                QRgb lineBright, QRgb text, QRgb muted, QRgb accent, QRgb green, QRgb red) {
    return {name,       b,           argb(background), argb(panel), argb(card), argb(line), argb(lineBright),
            argb(text), argb(muted), argb(accent),     argb(green), argb(red)};
}

AppPalette& currentPalette() {
    static AppPalette palette = *paletteFor(u"dark"_s);
    return palette;
}

QString css(const QColor& c) {
    return c.alpha() == 255 ? c.name(QColor::HexRgb) : c.name(QColor::HexArgb);
}

} // namespace

const std::vector<PaletteEntry>& paletteTable() {
    using B = Brightness;
    static const std::vector<PaletteEntry> table = {
        {u"auto"_s, std::nullopt},
        {u"dark"_s, make(u"Dark"_s, B::dark, 0xFF0B0B0D, 0xFF131316, 0xFF16161A, 0xFF2A2A30, 0xFF3A3A42,
                         0xFFF2F2F5, 0xFF8B8B95, 0xFF2F80FF, 0xFF2BD66B, 0xFFFF5A5F)},
        {u"light"_s, make(u"Light"_s, B::light, 0xFFF5F5F7, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFE2E2E8, 0xFFCFCFD8,
                          0xFF16161A, 0xFF6B6B75, 0xFF2F6FE0, 0xFF15934C, 0xFFD93A40)},
        {u"pink"_s, make(u"Pastel Pink"_s, B::light, 0xFFFFF3F7, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFF5D2E0,
                         0xFFEDB6CB, 0xFF3A2230, 0xFF9A7486, 0xFFE2649A, 0xFF2E9E6E, 0xFFD9364F)},
        {u"blue"_s, make(u"Pastel Blue"_s, B::light, 0xFFF1F6FF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFCFDFF6,
                         0xFFB3CCEE, 0xFF1E2A3A, 0xFF6F819A, 0xFF4387E2, 0xFF2E9E6E, 0xFFD9364F)},
        {u"lavender"_s, make(u"Lavender"_s, B::light, 0xFFF6F3FF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFDFD5F6,
                             0xFFC9BAEF, 0xFF2A2240, 0xFF7C7398, 0xFF8565DD, 0xFF2E9E6E, 0xFFD9364F)},
        {u"mint"_s, make(u"Mint"_s, B::light, 0xFFF0FAF6, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFCBEBDD, 0xFFADDFC8,
                         0xFF173228, 0xFF6A8A7D, 0xFF239E78, 0xFF239E78, 0xFFD9364F)},
        {u"midnight"_s, make(u"Midnight"_s, B::dark, 0xFF0A0F1F, 0xFF10182C, 0xFF131C33, 0xFF243150,
                             0xFF33436B, 0xFFEAF0FF, 0xFF8592B3, 0xFF7AA2FF, 0xFF2BD66B, 0xFFFF5A5F)},
    };
    return table;
}

std::optional<AppPalette> paletteFor(const QString& key) {
    for (const PaletteEntry& e : paletteTable())
        if (e.key == key)
            return e.palette;
    return std::nullopt;
}

void ThemeChoice::set(const QString& key) {
    if (key == _value)
        return;
    _value = key;
    Q_EMIT changed(_value);
}

const AppPalette& Palette::current() {
    return currentPalette();
}

void Palette::setCurrent(const AppPalette& palette) {
    currentPalette() = palette;
}

QColor Palette::onAccent() {
    return QColor(Qt::white);
}

QColor Palette::scrim() {
    return QColor::fromRgba(0x8C000000); // black at 55%
}

QColor Palette::hoverTint() {
    return QColor::fromRgba(0x08FFFFFF); // white at 3%
}

void applyStoredTheme(const Json& settings, ThemeChoice& choice) {
    QString key = u"auto"_s;
    if (const auto it = settings.find("theme"); it != settings.end() && it->is_string())
        key = fromUtf8(it->get_ref<const std::string&>());
    const auto& table = paletteTable();
    if (std::none_of(table.begin(), table.end(), [&](const PaletteEntry& e) { return e.key == key; }))
        key = u"auto"_s;
    choice.set(key);
}

namespace {

QPalette qtPalette(const AppPalette& p) {
    QPalette q;
    const QColor white = Palette::onAccent();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        q.setColor(group, QPalette::Window, p.background);
        q.setColor(group, QPalette::WindowText, p.text);
        q.setColor(group, QPalette::Base, p.background);
        q.setColor(group, QPalette::AlternateBase, p.card);
        q.setColor(group, QPalette::Text, p.text);
        q.setColor(group, QPalette::PlaceholderText, p.muted);
        q.setColor(group, QPalette::Button, p.panel);
        q.setColor(group, QPalette::ButtonText, p.text);
        q.setColor(group, QPalette::Highlight, p.accent);
        q.setColor(group, QPalette::HighlightedText, white);
        q.setColor(group, QPalette::ToolTipBase, p.panel);
        q.setColor(group, QPalette::ToolTipText, p.text);
        q.setColor(group, QPalette::Link, p.accent);
        q.setColor(group, QPalette::Light, p.lineBright);
        q.setColor(group, QPalette::Midlight, p.lineBright);
        q.setColor(group, QPalette::Mid, p.line);
        q.setColor(group, QPalette::Dark, p.line);
        q.setColor(group, QPalette::Shadow, p.background);
        q.setColor(group, QPalette::BrightText, p.red);
    }
    q.setColor(QPalette::Disabled, QPalette::Text, p.muted);
    q.setColor(QPalette::Disabled, QPalette::ButtonText, p.muted);
    q.setColor(QPalette::Disabled, QPalette::WindowText, p.muted);
    return q;
}

// The palette's colours as style-sheet values.
struct SheetColours {
    explicit SheetColours(const AppPalette& p)
        : background(css(p.background)), panel(css(p.panel)), card(css(p.card)), line(css(p.line)),
          lineBright(css(p.lineBright)), text(css(p.text)), muted(css(p.muted)), accent(css(p.accent)),
          red(css(p.red)), onAccent(css(Palette::onAccent())),
          // The rounded outline of cards, dialogs, menus and snack messages is one shape: radius 8 and a
          // 1 px border in `line`.
          outline(u"border: 1px solid %1; border-radius: 8px;"_s.arg(line)) {}

    QString background, panel, card, line, lineBright, text, muted, accent, red, onAccent, outline;
};

// Screens, bars, raised surfaces and the roles of text.
QString surfaceRules(const SheetColours& c) {
    QString s;
    const auto rule = [&s](const QString& r) { s += r + u'\n'; };
    // Screens, dividers, app bars.
    rule(u"QWidget#screen, QMainWindow, QDialog { background: %1; color: %2; }"_s.arg(c.background, c.text));
    rule(u"QFrame[frameShape=\"4\"], QFrame[frameShape=\"5\"], QFrame#divider { color: %1; background: %1; "
         u"max-height: 1px; min-height: 1px; border: none; }"_s.arg(c.line));
    rule(u"QWidget#appBar { background: %1; border-bottom: 1px solid %2; }"_s.arg(c.background, c.line));
    rule(u"QLabel#appBarTitle { color: %1; font-size: 22px; font-weight: bold; }"_s.arg(c.text));

    // Raised surfaces.
    rule(u"QFrame#card { background: %1; %2 }"_s.arg(c.card, c.outline));
    rule(u"QFrame#dialog { background: %1; %2 }"_s.arg(c.panel, c.outline));
    rule(u"QMenu { background: %1; color: %2; %3 }"_s.arg(c.panel, c.text, c.outline));
    rule(u"QMenu::item:selected { background: %1; }"_s.arg(c.line));
    rule(u"QFrame#snack { background: %1; %2 }"_s.arg(c.panel, c.outline));
    rule(u"QFrame#snack QLabel { color: %1; }"_s.arg(c.text));
    rule(u"QToolTip { background: %1; color: %2; border: 1px solid %3; }"_s.arg(c.panel, c.text, c.line));

    // Text roles.
    rule(u"QLabel[role=\"subtitle\"], QLabel[role=\"muted\"] { color: %1; }"_s.arg(c.muted));
    rule(u"QLabel[role=\"error\"] { color: %1; }"_s.arg(c.red));
    rule(u"QLabel#errorMessage { color: %1; }"_s.arg(c.text));
    return s;
}

// Buttons, scroll bars, text fields and switches.
QString controlRules(const SheetColours& c) {
    QString s;
    const auto rule = [&s](const QString& r) { s += r + u'\n'; };
    // Buttons. The keyboard focus is a ring drawn outside the button (FocusRing), so focus changes no
    // border here: a border would eat into the caption, and on a filled button it would not show at all.
    rule(u"QPushButton[kind=\"filled\"] { background: %1; color: %2; border: none; border-radius: 6px; "
         u"padding: 8px 18px; }"_s.arg(c.accent, c.onAccent));
    rule(u"QPushButton[kind=\"filled\"][danger=\"true\"] { background: %1; }"_s.arg(c.red));
    rule(u"QPushButton[kind=\"outlined\"] { background: transparent; color: %1; border: 1px solid %2; "
         u"border-radius: 6px; padding: 8px 18px; }"_s.arg(c.text, c.lineBright));
    rule(u"QPushButton[kind=\"text\"] { background: transparent; color: %1; border: none; "
         u"border-radius: 6px; padding: 8px 12px; }"_s.arg(c.accent));
    rule(u"QPushButton:focus, QToolButton:focus { outline: none; }"_s);
    rule(u"QPushButton#fab { background: %1; color: %2; border: none; border-radius: 16px; }"_s.arg(
        c.accent, c.onAccent));

    // Scroll bars: thin, on no track of their own, a rounded handle in `lineBright` that darkens or lightens
    // to `muted` under the mouse and while dragged; no arrow buttons.
    for (const QString& dir : {u"vertical"_s, u"horizontal"_s}) {
        const bool v = dir == u"vertical";
        rule(u"QScrollBar:%1 { background: transparent; border: none; margin: 0; %2: 10px; }"_s.arg(
            dir, v ? u"width"_s : u"height"_s));
        rule(u"QScrollBar::handle:%1 { background: %2; border: none; border-radius: 3px; margin: 2px; "
             u"%3: 32px; }"_s.arg(dir, c.lineBright, v ? u"min-height"_s : u"min-width"_s));
        rule(u"QScrollBar::handle:%1:hover, QScrollBar::handle:%1:pressed { background: %2; }"_s.arg(
            dir, c.muted));
        rule(u"QScrollBar::add-line:%1, QScrollBar::sub-line:%1 { border: none; background: none; %2: 0; }"_s
                 .arg(dir, v ? u"height"_s : u"width"_s));
        rule(u"QScrollBar::add-page:%1, QScrollBar::sub-page:%1 { background: none; }"_s.arg(dir));
    }
    rule(u"QAbstractScrollArea::corner { background: transparent; border: none; }"_s);

    // Text fields.
    rule(u"QLineEdit, QPlainTextEdit, QTextEdit { background: %1; color: %2; border: 1px solid %3; "
         u"border-radius: 6px; padding: 6px; }"_s.arg(c.background, c.text, c.lineBright));
    rule(u"QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus { border-color: %1; }"_s.arg(c.accent));
    // A typed passphrase shows as "•" on every platform. Here, with the rest of the sheet: a widget's own
    // sheet loses this hint to the program's.
    rule(u"QLineEdit { lineedit-password-character: 8226; }"_s);
    rule(u"QCheckBox#switch::indicator { width: 36px; height: 20px; border-radius: 10px; border: 1px solid "
         u"%1; background: %2; }"_s.arg(c.lineBright, c.line));
    rule(u"QCheckBox#switch::indicator:checked { background: %1; }"_s.arg(c.accent));
    return s;
}

// The home screen's own parts.
QString homeRules(const SheetColours& c) {
    QString s;
    const auto rule = [&s](const QString& r) { s += r + u'\n'; };
    // The home screen: sidebar, its items and footer, the count badge, the cards' list.
    rule(u"QFrame#sidebar { background: %1; }"_s.arg(c.panel));
    rule(u"QFrame#sidebarDivider { background: %1; border: none; min-width: 1px; max-width: 1px; }"_s.arg(
        c.line));
    rule(u"QLabel#brandName { color: %1; }"_s.arg(c.text));
    // An item's left padding holds its 20 px icon, which it draws itself, and the 12 px after it.
    rule(u"QPushButton#sideAccounts, QPushButton#sideAdd, QPushButton#sideSettings { text-align: left; "
         u"padding: 9px 12px 9px 44px; border-radius: 8px; font-weight: 600; background: transparent; "
         u"border: 1px solid transparent; color: %1; }"_s.arg(c.muted));
    rule(u"QPushButton#sideAccounts { background: %1; border-color: %2; color: %3; }"_s.arg(c.card, c.line,
                                                                                            c.text));
    rule(u"QPushButton#sideAdd:hover, QPushButton#sideSettings:hover { color: %1; }"_s.arg(c.text));
    rule(u"QLabel#footer { color: %1; border: none; border-top: 1px solid %2; padding: 8px; }"_s.arg(c.muted,
                                                                                                     c.line));
    rule(u"QLabel#countBadge { color: %1; border: 1px solid %2; border-radius: 4px; padding: 1px 6px; "
         u"font-size: 12px; }"_s.arg(c.muted, c.lineBright));
    rule(u"QListView#cards { background: transparent; border: none; }"_s);
    return s;
}

} // namespace

// How a screen gets its colours. A screen names its widgets (setObjectName) or gives them one of the shared
// "kind" and "role" properties, and the rules below colour them: the application carries one style sheet
// and one palette, built here from the palette in use, so applying another theme recolours every open
// screen, dialog and menu at once. No widget carries a style sheet or a colour of its own. What a screen
// paints itself (cards, rings, icons, switches) reads Palette::current() while it paints, and the root
// application repaints everything after a change.
Theme buildTheme(const AppPalette& p) {
    const SheetColours c(p);
    return {qtPalette(p), surfaceRules(c) + controlRules(c) + homeRules(c), p.brightness};
}

ResolvedTheme resolveTheme(const QString& choice, bool platformIsDark) {
    const std::optional<AppPalette> chosen = paletteFor(choice);
    // "auto" follows the platform with the light or dark palette; a chosen palette fixes the mode.
    const AppPalette current = chosen ? *chosen : *paletteFor(platformIsDark ? u"dark"_s : u"light"_s);
    return {!chosen, current, buildTheme(current)};
}

void applyTheme(const ResolvedTheme& theme) {
    Palette::setCurrent(theme.current);
    QApplication::setPalette(theme.active.palette);
    qApp->setStyleSheet(theme.active.styleSheet);
}

} // namespace zendari
