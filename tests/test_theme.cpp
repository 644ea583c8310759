// Palettes and theme choices: the table's exact colours, resolution on light and dark platforms, and who
// gets told about a change.

#include "ui/theme.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

class TestTheme : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void currentStartsDark() {
        // Before anything resolves a theme; must run first.
        QCOMPARE(Palette::current().name, u"Dark"_s);
        QCOMPARE(Palette::background(), QColor::fromRgba(0xFF0B0B0D));
    }

    void tableColours_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("row"); // name, brightness, then the ten colours
        QTest::newRow("dark")
            << u"dark"_s
            << u"Dark dark FF0B0B0D FF131316 FF16161A FF2A2A30 FF3A3A42 FFF2F2F5 FF8B8B95 FF2F80FF FF2BD66B FFFF5A5F"_s;
        QTest::newRow("light")
            << u"light"_s
            << u"Light light FFF5F5F7 FFFFFFFF FFFFFFFF FFE2E2E8 FFCFCFD8 FF16161A FF6B6B75 FF2F6FE0 FF15934C FFD93A40"_s;
        QTest::newRow("pink")
            << u"pink"_s
            << u"Pastel_Pink light FFFFF3F7 FFFFFFFF FFFFFFFF FFF5D2E0 FFEDB6CB FF3A2230 FF9A7486 FFE2649A FF2E9E6E FFD9364F"_s;
        QTest::newRow("blue")
            << u"blue"_s
            << u"Pastel_Blue light FFF1F6FF FFFFFFFF FFFFFFFF FFCFDFF6 FFB3CCEE FF1E2A3A FF6F819A FF4387E2 FF2E9E6E FFD9364F"_s;
        QTest::newRow("lavender")
            << u"lavender"_s
            << u"Lavender light FFF6F3FF FFFFFFFF FFFFFFFF FFDFD5F6 FFC9BAEF FF2A2240 FF7C7398 FF8565DD FF2E9E6E FFD9364F"_s;
        QTest::newRow("mint")
            << u"mint"_s
            << u"Mint light FFF0FAF6 FFFFFFFF FFFFFFFF FFCBEBDD FFADDFC8 FF173228 FF6A8A7D FF239E78 FF239E78 FFD9364F"_s;
        QTest::newRow("midnight")
            << u"midnight"_s
            << u"Midnight dark FF0A0F1F FF10182C FF131C33 FF243150 FF33436B FFEAF0FF FF8592B3 FF7AA2FF FF2BD66B FFFF5A5F"_s;
    }
    void tableColours() {
        QFETCH(QString, key);
        QFETCH(QString, row);
        const AppPalette p = *paletteFor(key);
        const QStringList want = row.split(u' ');
        QCOMPARE(p.name, QString(want[0]).replace(u'_', u' '));
        QCOMPARE(p.brightness == Brightness::dark ? u"dark"_s : u"light"_s, want[1]);
        const QColor colours[] = {p.background, p.panel, p.card,   p.line,  p.lineBright,
                                  p.text,       p.muted, p.accent, p.green, p.red};
        for (int i = 0; i < 10; ++i)
            QCOMPARE(QString::number(colours[i].rgba(), 16).toUpper(), want[i + 2]);
    }

    void tableOrderAndAuto() {
        QStringList keys;
        for (const PaletteEntry& e : paletteTable())
            keys << e.key;
        QCOMPARE(keys, (QStringList{u"auto"_s, u"dark"_s, u"light"_s, u"pink"_s, u"blue"_s, u"lavender"_s,
                                    u"mint"_s, u"midnight"_s}));
        QVERIFY(!paletteFor(u"auto"_s));
        QVERIFY(!paletteFor(u"neon"_s));
    }

    void resolution_data() {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<bool>("platformDark");
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("follows");
        QTest::addColumn<bool>("activeDark");
        QTest::newRow("auto, light platform") << u"auto"_s << false << u"Light"_s << true << false;
        QTest::newRow("auto, dark platform") << u"auto"_s << true << u"Dark"_s << true << true;
        QTest::newRow("midnight on light") << u"midnight"_s << false << u"Midnight"_s << false << true;
        QTest::newRow("pink on dark") << u"pink"_s << true << u"Pastel Pink"_s << false << false;
        QTest::newRow("unknown is auto") << u"neon"_s << true << u"Dark"_s << true << true;
    }
    void resolution() {
        QFETCH(QString, choice);
        QFETCH(bool, platformDark);
        const ResolvedTheme r = resolveTheme(choice, platformDark);
        QTEST(r.current.name, "current");
        QTEST(r.followsPlatform, "follows");
        QTEST(r.active.brightness == Brightness::dark, "activeDark");
        QTEST(Palette::current().name, "current");
        QCOMPARE(r.active.palette.color(QPalette::Window), r.current.background);
    }

    void storedChoice() {
        ThemeChoice choice;
        QSignalSpy spy(&choice, &ThemeChoice::changed);
        applyStoredTheme(Json::object(), choice);
        QCOMPARE(choice.value(), u"auto"_s);
        QCOMPARE(spy.count(), 0); // already "auto": nobody is told
        applyStoredTheme(Json{{"theme", "mint"}}, choice);
        QCOMPARE(choice.value(), u"mint"_s);
        QCOMPARE(spy.count(), 1);
        applyStoredTheme(Json{{"theme", "mint"}}, choice); // re-picking the active theme
        QCOMPARE(spy.count(), 1);
        Json settings{{"theme", "sepia"}};
        applyStoredTheme(settings, choice);
        QCOMPARE(choice.value(), u"auto"_s);
        QCOMPARE(settings["theme"].get<std::string>(), std::string("sepia")); // the setting stays
        applyStoredTheme(Json{{"theme", 3}}, choice);
        QCOMPARE(choice.value(), u"auto"_s);
    }

    void styleSheetCoversTheThemedParts() {
        const Theme t = buildTheme(*paletteFor(u"pink"_s));
        for (const char* part : {"#appBar", "#card", "#dialog", "QMenu", "#snack", "kind=\"filled\"",
                                 "kind=\"outlined\"", "#fab", "QLineEdit", "#switch", "#divider"})
            QVERIFY2(t.styleSheet.contains(QLatin1StringView(part)), part);
        QVERIFY(t.styleSheet.contains(u"#e2649a"_s)); // the accent
        QCOMPARE(t.palette.color(QPalette::Highlight), QColor::fromRgba(0xFFE2649A));
    }
};

QTEST_MAIN(TestTheme)
#include "test_theme.moc"
