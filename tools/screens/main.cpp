// Renders the screens to PNG files for the README: the home screen with a demo vault, narrow and wide, in
// the light and dark palettes, the add screen in both; the Gate's error and locked states; the settings
// screen, the about page and the passphrase dialog. Run through tools/screenshots.sh.

#include "core/vault.h"
#include "core/wait.h"
#include "fakes/fake_file_dialogs.h"
#include "fakes/fake_screen_grab.h"
#include "fakes/memory_clipboard.h"
#include "fakes/memory_secure_storage.h"
#include "ui/about_nimsey.h"
#include "ui/add.h"
#include "ui/clipboard.h"
#include "ui/gate.h"
#include "ui/home.h"
#include "ui/navigator.h"
#include "ui/passphrase_dialog.h"
#include "ui/settings.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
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
    };
    const Row rows[] = {{"GitHub", "alice@example.com", "github.com", OtpType::totp},
                        {"Fastmail", "alice", "fastmail.com", OtpType::totp},
                        {"Bank of Nimsey", "", "", OtpType::hotp},
                        {"Cloudflare", "ops@example.com", "cloudflare.com", OtpType::totp},
                        {"", "home-server", "", OtpType::totp},
                        {"Discord", "alice#1234", "discord.com", OtpType::totp}};
    for (const Row& r : rows) {
        auto a = std::make_shared<Account>(newId(), QString::fromUtf8(r.issuer), QString::fromUtf8(r.label),
                                           u"GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"_s, r.type);
        if (*r.domain)
            a->domains = {QString::fromUtf8(r.domain)};
        if (r.type == OtpType::hotp)
            a->counter = 12;
        v.accounts.append(a);
    }
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : u"docs/screenshots"_s;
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
        window.resize(480, 1110);
        auto* navigator = new Navigator(&window);
        navigator->resize(480, 1110);
        SettingsScreen::Services s;
        s.clock = clock;
        s.verifier = std::make_shared<Refuser>();
        s.theme = &choice;
        s.overlayHost = &window;
        s.tick = std::chrono::hours(1);
        navigator->push(new SettingsScreen(*vault, s));
        save(window, out, u"settings-%1.png"_s.arg(theme));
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
    return 0;
}
