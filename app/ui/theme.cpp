#include "ui/theme.h"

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

void applyStoredTheme(const Json& settings, ThemeChoice& choice) {
    QString key = u"auto"_s;
    if (const auto it = settings.find("theme"); it != settings.end() && it->is_string())
        key = fromUtf8(it->get_ref<const std::string&>());
    const auto& table = paletteTable();
    if (std::none_of(table.begin(), table.end(), [&](const PaletteEntry& e) { return e.key == key; }))
        key = u"auto"_s;
    choice.set(key);
}

Theme buildTheme(const AppPalette& p) {
    Palette::setCurrent(p);

    QPalette q;
    const QColor white(Qt::white);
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
        q.setColor(group, QPalette::Mid, p.line);
        q.setColor(group, QPalette::Midlight, p.lineBright);
        q.setColor(group, QPalette::BrightText, p.red);
    }
    q.setColor(QPalette::Disabled, QPalette::Text, p.muted);
    q.setColor(QPalette::Disabled, QPalette::ButtonText, p.muted);
    q.setColor(QPalette::Disabled, QPalette::WindowText, p.muted);

    // One style sheet for every themed part. The rounded outline of cards, dialogs, menus and snack
    // messages is one shape: radius 8 and a 1 px border in `line`.
    const QString outline = u"border: 1px solid %1; border-radius: 8px;"_s.arg(css(p.line));
    QString s;
    s += u"QWidget#screen, QMainWindow, QDialog { background: %1; color: %2; }\n"_s.arg(css(p.background),
                                                                                        css(p.text));
    s += u"QFrame[frameShape=\"4\"], QFrame[frameShape=\"5\"], QFrame#divider { color: %1; background: %1; "
         u"max-height: 1px; min-height: 1px; border: none; }\n"_s.arg(css(p.line));
    s += u"QWidget#appBar { background: %1; border-bottom: 1px solid %2; }\n"_s.arg(css(p.background),
                                                                                    css(p.line));
    s += u"QLabel#appBarTitle { color: %1; font-size: 22px; font-weight: bold; }\n"_s.arg(css(p.text));
    s += u"QFrame#card { background: %1; %2 }\n"_s.arg(css(p.card), outline);
    s += u"QFrame#dialog { background: %1; %2 }\n"_s.arg(css(p.panel), outline);
    s += u"QMenu { background: %1; color: %2; %3 }\n"_s.arg(css(p.panel), css(p.text), outline);
    s += u"QMenu::item:selected { background: %1; }\n"_s.arg(css(p.line));
    s += u"QFrame#snack { background: %1; %2 }\nQFrame#snack QLabel { color: %3; }\n"_s.arg(
        css(p.panel), outline, css(p.text));
    s += u"QLabel[role=\"subtitle\"], QLabel[role=\"muted\"] { color: %1; }\n"_s.arg(css(p.muted));
    s += u"QLabel[role=\"error\"] { color: %1; }\n"_s.arg(css(p.red));
    s += u"QPushButton[kind=\"filled\"] { background: %1; color: white; border: none; border-radius: 6px; "
         u"padding: 8px 18px; }\n"_s.arg(css(p.accent));
    s += u"QPushButton[kind=\"filled\"][danger=\"true\"] { background: %1; }\n"_s.arg(css(p.red));
    s += u"QPushButton[kind=\"outlined\"] { background: transparent; color: %1; border: 1px solid %2; "
         u"border-radius: 6px; padding: 8px 18px; }\n"_s.arg(css(p.text), css(p.lineBright));
    s +=
        u"QPushButton[kind=\"text\"] { background: transparent; color: %1; border: none; padding: 8px 12px; }\n"_s
            .arg(css(p.accent));
    s += u"QPushButton:focus { outline: none; border: 2px solid %1; }\n"_s.arg(css(p.accent));
    s += u"QPushButton#fab { background: %1; color: white; border: none; border-radius: 16px; }\n"_s.arg(
        css(p.accent));
    s += u"QLineEdit, QPlainTextEdit, QTextEdit { background: %1; color: %2; border: 1px solid %3; "
         u"border-radius: 6px; padding: 6px; }\n"_s.arg(css(p.background), css(p.text), css(p.lineBright));
    s += u"QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus { border-color: %1; }\n"_s.arg(
        css(p.accent));
    s += u"QCheckBox#switch::indicator { width: 36px; height: 20px; border-radius: 10px; border: 1px solid "
         u"%1; "
         u"background: %2; }\nQCheckBox#switch::indicator:checked { background: %3; }\n"_s.arg(
             css(p.lineBright), css(p.line), css(p.accent));
    return {q, s, p.brightness};
}

ResolvedTheme resolveTheme(const QString& choice, bool platformIsDark) {
    const std::optional<AppPalette> chosen = paletteFor(choice);
    // "auto" follows the platform with the light or dark palette; a chosen palette fixes the mode.
    const AppPalette current = chosen ? *chosen : *paletteFor(platformIsDark ? u"dark"_s : u"light"_s);
    return {!chosen, current, buildTheme(current)}; // building also leaves Palette::current() at `current`
}
