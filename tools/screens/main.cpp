// Renders the screens to PNG files for the README: the home screen with a demo vault, narrow and wide, in
// the light and dark palettes, the add screen in both; the Gate's error and locked states; the settings
// screen, the about page and the passphrase dialog; the whole window with the notice of changes that
// couldn't be saved, and the Gate's question before a restore. Run through tools/screenshots.sh.
//
// With --all after the folder it also renders pictures for looking the screens over, not for the README:
// the notice in every palette and over the add and settings screens, the question before the window closes
// on unsaved changes, a setup link's confirmation, and the narrow list scrolled to its end.

#include "core/auto_backup.h"
#include "core/backup_status.h"
#include "core/vault.h"
#include "core/wait.h"
#include "fakes/fake_file_dialogs.h"
#include "fakes/fake_screen_grab.h"
#include "fakes/memory_clipboard.h"
#include "fakes/memory_secure_storage.h"
#include "support/overlay_lookup.h"
#include "support/whole_app.h"
#include "ui/about_nimsey.h"
#include "ui/add.h"
#include "ui/app.h"
#include "ui/clipboard.h"
#include "ui/gate.h"
#include "ui/home.h"
#include "ui/navigator.h"
#include "ui/overlay.h"
#include "ui/passphrase_dialog.h"
#include "ui/quick_copy.h"
#include "ui/settings.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

using namespace zendari;

using namespace Qt::StringLiterals;

namespace {

class FixedClock : public Clock {
public:
    Timestamp now() const override { return fromUnixSeconds(1765800017); }
};

class Refuser : public UserVerifier {
public:
    QCoro::Task<bool> isAvailable() override { co_return true; }
    QCoro::Task<bool> verify(QString) override { co_return false; }
};

void applyTheme(const QString& key) {
    ::applyTheme(resolveTheme(key, false));
}

void save(QWidget& w, const QString& dir, const QString& name) {
    w.show();
    QTest::qWait(50);
    w.grab().save(dir + u'/' + name);
}

void demo(Vault& v) {
    struct Row {
        const char* issuer;
        const char* label;
        const char* domain;
        OtpType type;
        // Each its own, as real accounts have: one key for all showed one code on every card.
        const char16_t* secret;
    };
    const Row rows[] = {
        {"GitHub", "alice@example.com", "github.com", OtpType::totp, u"GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"},
        {"Fastmail", "alice", "fastmail.com", OtpType::totp, u"JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP"},
        {"Bank of Nimsey", "", "", OtpType::hotp, u"MFRGGZDFMZTWQ2LKNNWG23TPOBYXE43U"},
        {"Cloudflare", "ops@example.com", "cloudflare.com", OtpType::totp,
         u"ONSWG4TFOQYTEMZUGU3DOOBZGAYTEMZU"},
        {"", "home-server", "", OtpType::totp, u"MZXW6YTBOI2DSNZQGEZDGNBVGY3TQOJQ"},
        {"Discord", "alice#1234", "discord.com", OtpType::totp, u"KRUGKIDROVUWG2ZAMJZG653OEBTG66BA"}};
    for (const Row& r : rows) {
        auto a = std::make_shared<Account>(newId(), QString::fromUtf8(r.issuer), QString::fromUtf8(r.label),
                                           QString::fromUtf16(r.secret), r.type);
        if (*r.domain)
            a->domains = {QString::fromUtf8(r.domain)};
        if (r.type == OtpType::hotp)
            a->counter = 12;
        v.accounts.append(a);
    }
}

// The whole window, as the program shows it: the root with its notice, the Gate and the real screens, over a
// demo vault stored in memory, in the palette `theme`.
struct WholeWindow : WholeApp {
    // `before` breaks what the Gate is to find, before it starts loading.
    WholeWindow(const QString& theme, QSize size, const std::function<void(WholeWindow&)>& before = {}) {
        clock->current = FixedClock().now();
        verifier->answer = false; // no one is there to unlock it
        auto v = openVault(storage, dir.path());
        waitForTask(v->load());
        demo(*v);
        v->settings = Json{{"lock", false}, {"theme", theme.toStdString()}};
        waitForTask(v->save());
        if (before)
            before(*this);

        Gate::Services s = services();
        s.pickAndOpenBackup = [](QWidget*) -> QCoro::Task<std::optional<QList<AccountPtr>>> {
            co_return QList<AccountPtr>{};
        };
        build(size, std::move(s));
    }

    // A damaged accounts file: the Gate's error, with its restore.
    static void damage(WholeWindow& w) {
        QFile file(w.dir.path() + u"/vault.json"_s);
        if (file.open(QIODevice::WriteOnly))
            file.write("{ this is not an accounts file");
    }

    // Shows the window and waits for the Gate to settle in `state`, and for the theme's fade to end.
    bool open(Gate::State state) {
        window.show();
        const bool there = QTest::qWaitFor([&] { return app->gate()->state() == state; }, 5000);
        QTest::qWait(300);
        return there;
    }

    // A change made while the keyring refuses: kept in memory and flagged across the top of the window.
    void failASave() {
        storage->failReads = storage->failWrites = true;
        Vault& vault = *app->gate()->vault();
        vault.settings["lock"] = false;
        waitForTask(vault.saveChange());
        QTest::qWait(50);
    }

    // The Gate's error, and the question its restore asks before it replaces the accounts file.
    void askRestore() {
        open(Gate::State::error);
        if (auto* restore = window.findChild<QPushButton*>(u"restoreButton"_s))
            restore->click();
        dialog(u"restoreDialog"_s);
    }

    OverlayDialog* dialog(const QString& name) {
        OverlayDialog* found = waitForDialog(window, name);
        QTest::qWait(300); // its fade in
        return found;
    }

    void save(const QString& dir, const QString& name) { window.grab().save(dir + u'/' + name); }
};

} // namespace

int main(int argc, char** argv) {
    qputenv("TZ", "UTC"); // the dated names a restore keeps things under
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : u"docs/screenshots"_s;
    const bool all = argc > 2 && QByteArray(argv[2]) == "--all";
    QDir().mkpath(out);
    QTemporaryDir dir;
    auto storage = std::make_shared<MemorySecureStorage>();
    auto vault = openVault(storage, dir.path());
    waitForTask(vault->load());
    demo(*vault);
    auto clock = std::make_shared<FixedClock>();
    CodeCopier copier(std::make_shared<SystemClipboard>());

    for (const QString& theme : {u"light"_s, u"dark"_s}) {
        applyTheme(theme);
        for (const auto& [width, name] : {std::pair{480, u"narrow"_s}, std::pair{1100, u"wide"_s}}) {
            QWidget window;
            window.resize(width, 720);
            auto* home =
                new HomeScreen(*vault, {clock, &copier, &window, {}, {}, std::chrono::hours(1)}, &window);
            home->resize(width, 720);
            save(window, out, u"home-%1-%2.png"_s.arg(name, theme));
        }
    }

    // "Changes are not backed up" above the list: light and narrow, dark and wide for the README; with --all,
    // every palette in both layouts.
    noteAccountsChanged(vault->settings, clock->now());
    {
        QList<std::pair<QString, int>> shots{{u"light"_s, 480}, {u"dark"_s, 1100}};
        if (all) {
            shots.clear();
            for (const QString& theme : {u"light"_s, u"dark"_s, u"pink"_s, u"blue"_s, u"lavender"_s, u"mint"_s,
                                         u"midnight"_s})
                for (const int width : {480, 1100})
                    shots.append({theme, width});
        }
        for (const auto& [theme, width] : shots) {
            applyTheme(theme);
            QWidget window;
            window.resize(width, 720);
            auto* home =
                new HomeScreen(*vault, {clock, &copier, &window, {}, {}, std::chrono::hours(1)}, &window);
            home->setBackUpNow([]() -> QCoro::Task<> { co_return; });
            home->resize(width, 720);
            const QString layout = width < 760 ? u"narrow"_s : u"wide"_s;
            save(window, out,
                 (all ? u"check-reminder-%1-%2.png"_s : u"reminder-%1-%2.png"_s).arg(layout, theme));
        }
    }
    vault->settings.erase("backupStatus");

    for (const QString& theme : {u"light"_s, u"dark"_s}) {
        applyTheme(theme);
        QWidget window;
        window.resize(480, 720);
        AddScreen::Services services;
        services.clock = clock;
        services.files = std::make_shared<FakeFileDialogs>();
        services.clipboard = std::make_shared<MemoryClipboard>();
        services.screens = std::make_shared<FakeScreenGrab>();
        services.overlayHost = &window;
        auto* add = new AddScreen(*vault, services, &window);
        add->resize(480, 720);
        save(window, out, u"add-%1.png"_s.arg(theme));
    }

    applyTheme(u"light"_s);
    for (const bool locked : {false, true}) {
        QWidget window;
        window.resize(480, 720);
        auto* navigator = new Navigator(&window);
        navigator->resize(480, 720);
        auto gateStorage = std::make_shared<MemorySecureStorage>();
        QTemporaryDir gateDir;
        {
            auto v = openVault(gateStorage, gateDir.path());
            waitForTask(v->load());
            v->settings["lock"] = true;
            waitForTask(v->save());
        }
        if (!locked)
            gateStorage->entries.clear(); // the key is gone: the error state
        Gate::Services s;
        s.storage = gateStorage;
        s.vaultDirectory = gateDir.path();
        s.verifier = std::make_shared<Refuser>();
        s.clock = clock;
        auto* gate = new Gate(s, navigator, &window);
        navigator->push(gate);
        window.show();
        (void)QTest::qWaitFor(
            [&] { return gate->state() == (locked ? Gate::State::locked : Gate::State::error); }, 5000);
        save(window, out, locked ? u"gate-locked.png"_s : u"gate-error.png"_s);
    }
    // The settings screen (light and dark), the about page and the passphrase dialog.
    for (const QString& theme : {u"light"_s, u"dark"_s}) {
        applyTheme(theme);
        ThemeChoice choice;
        choice.set(theme);
        QWidget window;
        window.resize(480, 1250);
        auto* navigator = new Navigator(&window);
        navigator->resize(480, 1250);
        // Automatic backups on, with a file written a little while ago.
        AutoBackup automatic(*vault, {storage, clock});
        vault->settings["autoBackup"] = Json{
            {"folder", "/home/alice/Documents/Zendari Auth backups"},
            {"files", Json::array()},
            {"lastAt", formatIso8601Utc(clock->now() - std::chrono::minutes(5)).toStdString()}};
        SettingsScreen::Services s;
        s.autoBackup = &automatic;
        s.clock = clock;
        s.verifier = std::make_shared<Refuser>();
        s.theme = &choice;
        s.overlayHost = &window;
        s.tick = std::chrono::hours(1);
        navigator->push(new SettingsScreen(*vault, s));
        save(window, out, u"settings-%1.png"_s.arg(theme));
        delete navigator;
        vault->settings.erase("autoBackup");
    }
    {
        applyTheme(u"dark"_s);
        QWidget window;
        window.resize(480, 900);
        auto* page = new AboutNimseyScreen({}, &window);
        page->resize(480, 900);
        save(window, out, u"about-nimsey-dark.png"_s);
    }
    {
        applyTheme(u"light"_s);
        QWidget window;
        window.resize(480, 720);
        auto* home =
            new HomeScreen(*vault, {clock, &copier, &window, {}, {}, std::chrono::hours(1)}, &window);
        home->resize(480, 720);
        QCoro::Task<std::optional<QString>> asking = _askPassphrase(&window, true);
        if (auto* field = window.findChild<QLineEdit*>(u"passphraseField"_s))
            field->setText(u"correct horse"_s);
        if (auto* ok = window.findChild<QPushButton*>(u"okButton"_s))
            ok->click(); // the second field is still empty: the mismatch shows
        save(window, out, u"passphrase-light.png"_s);
    }

    // The notice of changes that couldn't be saved, across the top of the whole window.
    for (const auto& [theme, width] : {std::pair{u"light"_s, 480}, std::pair{u"dark"_s, 1100}}) {
        WholeWindow w(theme, QSize(width, 720));
        w.open(Gate::State::home);
        w.failASave();
        w.save(out, u"unsaved-%1-%2.png"_s.arg(width < 760 ? u"narrow"_s : u"wide"_s, theme));
    }
    // The Gate's question before a restore replaces an accounts file that couldn't be read.
    {
        WholeWindow w(u"light"_s, QSize(480, 720), WholeWindow::damage);
        w.askRestore();
        w.save(out, u"restore-light.png"_s);
    }
    if (!all)
        return 0;

    // The quick-copy box as the shortcut opens it, and with a search typed.
    for (const QString& theme : {u"light"_s, u"dark"_s}) {
        applyTheme(theme);
        QuickCopyBox box({clock, &copier, {}, {}, nullptr, std::chrono::hours(1)});
        box.popUp(*vault, nullptr);
        save(box, out, u"check-quick-copy-%1.png"_s.arg(theme));
        box.setQuery(u"o"_s);
        save(box, out, u"check-quick-copy-search-%1.png"_s.arg(theme));
        box.close();
    }

    for (const QString& theme : {u"light"_s, u"dark"_s, u"pink"_s, u"midnight"_s})
        for (const int width : {480, 1100}) {
            const QString name = u"%1-%2"_s.arg(width < 760 ? u"narrow"_s : u"wide"_s, theme);
            WholeWindow w(theme, QSize(width, 720));
            w.open(Gate::State::home);
            w.failASave();
            w.save(out, u"check-unsaved-home-%1.png"_s.arg(name));
            for (const QString& screen : {u"add"_s, u"settings"_s}) {
                w.app->gate()->showScreen(screen);
                QTest::qWait(400); // the navigator's slide
                w.save(out, u"check-unsaved-%1-%2.png"_s.arg(screen, name));
            }
        }
    for (const int width : {480, 1100}) {
        const QString size = width < 760 ? u"narrow"_s : u"wide"_s;
        {
            WholeWindow w(u"light"_s, QSize(width, 720));
            w.open(Gate::State::home);
            w.failASave();
            w.window.close();
            w.dialog(u"unsavedCloseDialog"_s);
            w.save(out, u"check-close-prompt-%1.png"_s.arg(size));
        }
        {
            WholeWindow w(u"dark"_s, QSize(width, 720));
            w.open(Gate::State::home);
            w.app->gate()->openLinks({u"otpauth://totp/Shop:alice?secret=JBSWY3DPEHPK3PXP"_s});
            w.dialog({});
            w.save(out, u"check-link-confirm-%1.png"_s.arg(size));
        }
    }
    // The restore's question for each thing it can keep: the key gone, or unreadable, with the file there.
    for (const QString& how : {u"key-gone"_s, u"key-unreadable"_s}) {
        WholeWindow w(u"dark"_s, QSize(480, 720), [&](WholeWindow& w) {
            if (how == u"key-gone")
                w.storage->entries.clear();
            else
                w.storage->failReads = true;
        });
        w.askRestore();
        w.save(out, u"check-restore-%1.png"_s.arg(how));
    }
    // The smallest window the program allows: the notice's sentence and the restore's question wrap whole.
    {
        WholeWindow w(u"light"_s, QSize(360, 480));
        w.open(Gate::State::home);
        w.failASave();
        w.save(out, u"check-unsaved-smallest.png"_s);
        w.window.close();
        w.dialog(u"unsavedCloseDialog"_s);
        w.save(out, u"check-close-prompt-smallest.png"_s);
    }
    {
        WholeWindow w(u"light"_s, QSize(360, 480), WholeWindow::damage);
        w.askRestore();
        w.save(out, u"check-restore-smallest.png"_s);
    }
    // The narrow list scrolled to its end, and the floating button clear of the last card.
    for (const int height : {720, 560}) {
        WholeWindow w(u"light"_s, QSize(480, height));
        w.open(Gate::State::home);
        if (auto* home = w.window.findChild<HomeScreen*>()) {
            QScrollBar* bar = home->cardsView()->verticalScrollBar();
            bar->setValue(bar->maximum());
            QTest::qWait(50);
        }
        w.save(out, u"check-home-narrow-end-%1.png"_s.arg(height));
    }
    return 0;
}
