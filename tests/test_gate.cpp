// The Gate, offscreen, with in-memory secure storage, a verifier the test answers for, and a clock the test
// moves: its states, recovery, the app lock and the pairing-code dialog.

#include "core/auto_backup.h"
#include "core/file_io.h"
#include "core/vault.h"
#include "core/wait.h"
#include "fakes/fake_global_shortcut.h"
#include "fakes/fake_verifier.h"
#include "fakes/memory_clipboard.h"
#include "fakes/memory_secure_storage.h"
#include "support/bridge_fixture.h"
#include "support/gate_peer.h"
#include "support/overlay_lookup.h"
#include "ui/add.h"
#include "ui/flow.h"
#include "ui/gate.h"
#include "ui/home_view.h"
#include "ui/navigator.h"
#include "ui/overlay.h"
#include "ui/platform_channels.h"
#include "ui/quick_copy.h"
#include "ui/tray.h"
#include "ui/clipboard.h"
#include "ui/theme.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#ifndef _WIN32
#include "../engine/src/qt_messenger.h"
#include "zendari/channels.h"

#include <atomic>
#include <thread>
#include <unistd.h>
#endif

using namespace zendari;

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Stands in for the home screen and counts the Gate's redraws of it.
class FakeHome : public HomeView {
    Q_OBJECT

public:
    using HomeView::HomeView;
    void refresh() override { ++refreshes; }
    int refreshes = 0;
};

// Answers every call with one reply, later from the event loop as the engine does.
class OneReplyMessenger : public zengine::Messenger {
public:
    explicit OneReplyMessenger(zengine::MethodResult r) : reply(std::move(r)) {}
    void setMethodHandler(const std::string&, zengine::MethodHandler) override {}
    void invokeMethod(const std::string& channel, const zengine::MethodCall& call,
                      zengine::Reply answer) override {
        calls.push_back(channel + ' ' + call.method);
        QTimer::singleShot(0, [answer, r = reply] { answer(r); });
    }
    zengine::MethodResult reply;
    std::vector<std::string> calls;
};

struct GateFixture {
    QTemporaryDir dir;
    std::shared_ptr<MemorySecureStorage> storage = std::make_shared<MemorySecureStorage>();
    std::shared_ptr<FakeVerifier> verifier = std::make_shared<FakeVerifier>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    BridgeSlot bridge;
    ThemeChoice theme;
    QWidget window;
    Navigator* navigator = nullptr;
    Gate* gate = nullptr;
    int raised = 0;
    bool focusFails = false;                          // the host answers "focus" with an error
    std::function<void(const QString&)> openFromHome; // what the home screen's buttons call
    std::function<void()> closeTop;                   // the `close` given to the last screen opened
    std::optional<QList<AccountPtr>> backup;          // what "Restore from backup" reads; none: refused
    bool realAdd = false;                             // the real add screen in place of a stand-in

    GateFixture() { storage->answerLater = true; }

    void start() {
        window.resize(480, 720);
        navigator = new Navigator(&window);
        navigator->resize(480, 720);
        Gate::Services s;
        s.storage = storage;
        s.vaultDirectory = dir.path();
        s.verifier = verifier;
        s.clock = clock;
        s.bridge = &bridge;
        s.bridgeOptions.ports = {0};
        s.theme = &theme;
        s.bringToFront = [this]() -> QCoro::Task<> {
            ++raised;
            if (focusFails)
                throw WindowFocusError("refused");
            co_return;
        };
        s.makeHome = [this](Vault&, QWidget* parent, QWidget*, std::function<void(const QString&)> open) {
            openFromHome = open;
            return new FakeHome(parent);
        };
        auto screen = [this](const QString& name) {
            return [this, name](Vault&, QWidget*, std::function<void()> close) -> QWidget* {
                closeTop = close;
                auto* page = new QLabel(name);
                page->setObjectName(name);
                return page;
            };
        };
        s.makeAdd = screen(u"add"_s);
        if (realAdd)
            s.makeAdd = [this](Vault& vault, QWidget* overlayHost, std::function<void()> close) -> QWidget* {
                closeTop = close;
                AddScreen::Services add;
                add.clock = clock;
                add.overlayHost = overlayHost;
                add.close = std::move(close);
                return new AddScreen(vault, std::move(add));
            };
        s.makeSettings = screen(u"settings"_s);
        s.pickAndOpenBackup = [this](QWidget*) -> QCoro::Task<std::optional<QList<AccountPtr>>> {
            co_return backup;
        };
        gate = new Gate(s, navigator, &window);
        navigator->push(gate);
        window.show();
    }

    bool waitFor(Gate::State state) {
        return QTest::qWaitFor([&] { return gate->state() == state; }, 5000);
    }

    // The window away for `time` by the fixture's clock, then back.
    void awayFor(std::chrono::microseconds time) { GateTestPeer(gate).awayFor(*clock, time); }

    // Puts a vault on disk with these settings, under a stored key.
    void prepareVault(const Json& settings) {
        auto v = openVault(storage, dir.path());
        waitForTask(v->load());
        v->settings = settings;
        waitForTask(v->save());
    }

    Json storedSettings() {
        auto v = openVault(storage, dir.path());
        waitForTask(v->load());
        return v->settings;
    }

    // The dated name a restore keeps things under, from the fixture's clock in local time.
    QString stamp() const {
        return QDateTime::fromSecsSinceEpoch(
                   std::chrono::duration_cast<std::chrono::seconds>(clock->current.time_since_epoch())
                       .count())
            .toLocalTime()
            .toString(u"yyyy-MM-dd HHmmss"_s);
    }
    QString vaultFile() const { return dir.filePath(u"vault.json"_s); }
    void damageVaultFile() {
        QFile file(vaultFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{}");
    }

    template <typename T = QPushButton> T* find(const QString& name) { return window.findChild<T*>(name); }

    // The open dialog of that name, waiting for it a while; none when it doesn't come.
    OverlayDialog* dialog(const QString& name, int timeoutMs = 5000) {
        return waitForDialog(window, name, timeoutMs);
    }
    QString dialogTitle(OverlayDialog* d) { return d->findChild<QLabel*>(u"dialogTitle"_s)->text(); }
    QString snack() { return newestSnack(window); }
};

const QString kLink = u"otpauth://totp/ACME:alice?secret=GEZDGNBVGY3TQOJQ"_s;
// One account: "Example", alice@google.com.
const QString kMigrationLink = u"otpauth-migration://offline?data=CjEKCkhlbGxvId6tvu8SGEV4YW1wbGU6YWxpY2VAZ29vZ2xl"
                               u"LmNvbRoHRXhhbXBsZSABKAEwAhABGAEgACi9q%2FHoBQ%3D%3D"_s;

} // namespace

class TestGate : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firstRunOpensStraightToHome() {
        GateFixture f;
        f.start();
        QCOMPARE(f.gate->state(), Gate::State::loading);
        QVERIFY(f.waitFor(Gate::State::home));
        QVERIFY(QFile::exists(f.dir.path() + u"/vault.json"_s));
        QCOMPARE(f.storedSettings().dump(), std::string(R"({"lock":false})"));
        QVERIFY(f.verifier->reasons.isEmpty()); // lock off: no prompt
        QVERIFY(f.bridge.server() && f.bridge.server()->port());
        QVERIFY(!f.gate->locked());
    }

    // The opened vault's automatic backups follow it from the start: a change they hold no file of is
    // written at once, and what goes wrong is told as a snack message.
    void automaticBackupsStartWithTheVault() {
        GateFixture f;
        const QString folder = f.dir.path() + u"/backups"_s;
        QVERIFY(QDir().mkpath(folder));
        f.prepareVault(Json{{"lock", false},
                            {"autoBackup", Json{{"folder", folder.toStdString()}}},
                            {"backupStatus", Json{{"changes", 1}}}});
        f.start(); // its key isn't in secure storage
        QVERIFY(f.waitFor(Gate::State::home));
        QVERIFY(f.gate->autoBackup() && f.gate->autoBackup()->isOn());
        QTRY_COMPARE(f.snack(), u"Automatic backups stopped: their key is missing from this device's secure "
                                u"storage. Turn \"Back up automatically\" off and on again."_s);
        QVERIFY(QDir(folder).isEmpty());
    }

    void vaultFailuresShowTheErrorState() {
        GateFixture f;
        f.prepareVault(Json::object());
        const QString key = f.storage->entries.take(u"vault_key_v1"_s); // the key is gone
        f.start();
        QVERIFY(f.waitFor(Gate::State::error));
        QCOMPARE(f.find<QLabel>(u"errorMessage"_s)->text(),
                 VaultException::messageFor(VaultFailure::keyMissing));
        QVERIFY(!f.bridge.server()); // not started for a vault that didn't open
        for (const char* b : {"restoreButton", "retryButton", "startOverButton"})
            QVERIFY(f.find(QString::fromLatin1(b))->isEnabled());

        // "Try again" repeats the load; with the key back it opens.
        f.storage->entries.insert(u"vault_key_v1"_s, key);
        f.find(u"retryButton"_s)->click();
        QVERIFY(f.waitFor(Gate::State::home));
        QVERIFY(f.gate->errorText().isEmpty());
    }

    // Accounts out of reach are not lost: no offer to erase them, and "Try again" keeps the error on
    // screen (never the spinner) until a load works.
    void outOfReachIsNotDamaged() {
        GateFixture f;
        f.prepareVault(Json::object());
        f.storage->failReads = true;
        f.start();
        QVERIFY(f.waitFor(Gate::State::error));
        QVERIFY(f.gate->errorText().contains(u"secure storage"_s));
        QVERIFY(f.find(u"restoreButton"_s)->isVisible());
        QVERIFY(f.find(u"retryButton"_s)->isVisible());
        QVERIFY(!f.find(u"startOverButton"_s)->isVisible());

        QList<Gate::State> seen;
        QObject::connect(f.gate, &Gate::stateChanged, [&](Gate::State s) { seen << s; });
        const int readsBefore = f.storage->reads;
        f.find(u"retryButton"_s)->click(); // still failing
        QTRY_VERIFY(f.storage->reads > readsBefore);
        QTest::qWait(20);
        QCOMPARE(f.gate->state(), Gate::State::error);
        f.storage->failReads = false;
        f.find(u"retryButton"_s)->click();
        QVERIFY(f.waitFor(Gate::State::home));
        QCOMPARE(seen.first(), Gate::State::locked); // straight from the error, no loading in between
        QVERIFY(!seen.contains(Gate::State::loading));
    }

    // A slow keyring: pressing "Try again" again while a load waits starts no second load; the button stays
    // enabled and the one load's answer decides.
    void tryAgainWhileLoadingStartsNoSecondLoad() {
        GateFixture f;
        f.prepareVault(Json::object());
        f.storage->failReads = true;
        f.start();
        QVERIFY(f.waitFor(Gate::State::error));

        f.storage->failReads = false;
        f.storage->holdReads = true;
        auto* retry = f.find(u"retryButton"_s);
        retry->click();
        QTRY_COMPARE(f.storage->heldReads.size(), 1);
        for (int i = 0; i < 3; ++i) {
            QVERIFY(retry->isEnabled());
            retry->click();
            QTest::qWait(5);
        }
        QCOMPARE(f.storage->heldReads.size(), 1);
        QCOMPARE(f.gate->state(), Gate::State::error); // the error stays while the load waits

        QList<Gate::State> seen;
        QObject::connect(f.gate, &Gate::stateChanged, [&](Gate::State s) { seen << s; });
        f.storage->holdReads = false;
        *f.storage->heldReads.first() = true;
        QVERIFY(f.waitFor(Gate::State::home));
        QTest::qWait(20);
        QCOMPARE(seen, (QList<Gate::State>{Gate::State::locked, Gate::State::home}));
    }

    // Starting over while an older load still waits on the keyring: that load read the key that was just
    // replaced, so its late failure must not put the error back over the new, open vault.
    void aStaleLoadDoesNotOverrideANewerOne() {
        GateFixture f;
        f.prepareVault(Json::object());
        QFile::remove(f.dir.path() + u"/vault.json"_s); // fileMissing
        f.start();
        QVERIFY(f.waitFor(Gate::State::error));

        f.storage->holdReads = true;
        f.find(u"retryButton"_s)->click(); // holds the old key
        QTRY_COMPARE(f.storage->heldReads.size(), 1);
        f.find(u"startOverButton"_s)->click();
        QTRY_VERIFY(f.window.findChild<OverlayDialog*>(u"startOverDialog"_s));
        f.window.findChild<OverlayDialog*>(u"startOverDialog"_s)
            ->findChild<QPushButton*>(u"eraseButton"_s)
            ->click();
        // Every later read answers; the first one still waits until the new vault is open.
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (qsizetype i = 1; i < f.storage->heldReads.size(); ++i)
                    *f.storage->heldReads[i] = true;
                return f.gate->state() == Gate::State::home;
            },
            5000));
        *f.storage->heldReads.first() = true; // the old key meets the new file: it can't be decrypted
        QTest::qWait(100);
        QCOMPARE(f.gate->state(), Gate::State::home);
        QVERIFY(f.gate->errorText().isEmpty());
        QVERIFY(f.gate->vault());
    }

    void aDamagedVaultOffersStartingOver() {
        GateFixture f;
        f.prepareVault(Json::object());
        QFile file(f.dir.path() + u"/vault.json"_s);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{}");
        file.close();
        f.start();
        QVERIFY(f.waitFor(Gate::State::error));
        QVERIFY(f.find(u"startOverButton"_s)->isVisible());
    }

    // The first run's save of the lock setting fails: the accounts still open, the bridge still starts,
    // and the setting is flagged as not saved, as every change whose save failed is.
    void firstRunSaveFailureKeepsTheBridge() {
        GateFixture f;
        f.prepareVault(Json::object()); // no "lock" yet
        f.storage->reads = 0;
        f.storage->failReadsFrom = 2; // the load's read works, the save's doesn't
        int told = 0;
        f.start();
        QObject::connect(f.gate, &Gate::saveStateChanged, [&] { ++told; });
        QVERIFY(f.waitFor(Gate::State::home));
        QVERIFY(f.bridge.server() && f.bridge.server()->port());
        QVERIFY(f.gate->vault()->hasUnsavedChanges());
        QVERIFY(told > 0);
        QCOMPARE(f.gate->vault()->settings.dump(), std::string(R"({"lock":false})"));
    }

    void startOverCancelledThenConfirmed() {
        GateFixture f;
        f.prepareVault(Json{{"theme", "mint"}});
        QFile::remove(f.dir.path() + u"/vault.json"_s); // fileMissing
        const QString oldKey = f.storage->entries.value(u"vault_key_v1"_s);
        f.start();
        QVERIFY(f.waitFor(Gate::State::error));

        for (const char* answer : {"cancelButton", "barrier", "eraseButton"}) {
            f.find(u"startOverButton"_s)->click();
            QVERIFY(QTest::qWaitFor([&] { return f.window.findChild<OverlayDialog*>(u"startOverDialog"_s); },
                                    2000));
            auto* dialog = f.window.findChild<OverlayDialog*>(u"startOverDialog"_s);
            QCOMPARE(dialog->findChild<QLabel*>(u"dialogTitle"_s)->text(), u"Start a new, empty vault?"_s);
            if (qstrcmp(answer, "barrier") == 0)
                QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(2, 2)); // beside the panel: no
            else
                dialog->findChild<QPushButton*>(QString::fromLatin1(answer))->click();
            QTest::qWait(20);
            if (qstrcmp(answer, "eraseButton") != 0) {
                QCOMPARE(f.gate->state(), Gate::State::error);
                QCOMPARE(f.storage->entries.value(u"vault_key_v1"_s), oldKey);
            }
        }
        QVERIFY(f.waitFor(Gate::State::home));
        QVERIFY(f.storage->entries.value(u"vault_key_v1"_s) != oldKey);
        QCOMPARE(f.storedSettings().dump(), std::string(R"({"lock":false})"));
        QCOMPARE(f.theme.value(), u"auto"_s);
    }

    // "Restore from backup" keeps what it replaces, and says so before: the old file's bytes beside the new
    // vault, the old key in secure storage, both under a dated name. A key that can't be read can't be
    // kept; the file is kept all the same.
    void restoreKeepsTheOldFileAndKey_data() {
        QTest::addColumn<QString>("failure");
        QTest::newRow("damaged file") << u"damaged"_s;
        QTest::newRow("key missing") << u"keyMissing"_s;
        QTest::newRow("key out of reach") << u"keyUnreadable"_s;
    }
    void restoreKeepsTheOldFileAndKey() {
        QFETCH(QString, failure);
        GateFixture f;
        f.prepareVault(Json{{"theme", "mint"}});
        const QString oldKey = f.storage->entries.value(u"vault_key_v1"_s);
        if (failure == u"damaged")
            f.damageVaultFile();
        else if (failure == u"keyMissing")
            f.storage->entries.remove(u"vault_key_v1"_s);
        else
            f.storage->failReads = true;
        const QByteArray oldBytes = readWholeFile(f.vaultFile());
        f.backup = QList<AccountPtr>{
            std::make_shared<Account>(newId(), u"Shop"_s, u"restored"_s, u"JBSWY3DPEHPK3PXP"_s)};
        // An earlier restore in the same second already took the plain name: this one is numbered.
        const QString earlier = u"vault replaced "_s + f.stamp() + u".json"_s;
        replaceFileDurably(f.dir.filePath(earlier), "an earlier restore's copy");
        f.start();
        QVERIFY(f.waitFor(Gate::State::error));

        f.find(u"restoreButton"_s)->click();
        OverlayDialog* dialog = f.dialog(u"restoreDialog"_s);
        QVERIFY(dialog);
        QCOMPARE(dialog->findChild<QLabel*>(u"dialogTitle"_s)->text(), u"Restore this backup?"_s);
        const QString text = dialog->findChild<QLabel*>(u"restoreText"_s)->text();
        const QString keptFile = u"vault replaced "_s + f.stamp() + u" (2).json"_s;
        const QString keptKey = u"vault_key_v1 replaced "_s + f.stamp() + u" (2)"_s;
        QVERIFY2(text.contains(u'"' + keptFile + u'"'), qPrintable(text));
        const bool keyKept = failure == u"damaged";
        QCOMPARE(text.contains(u'"' + keptKey + u'"'), keyKept);
        QCOMPARE(text.contains(u"only the file can be kept"_s), !keyKept);
        QCOMPARE(text.contains(u"couldn't be read"_s), failure == u"keyUnreadable");
        f.storage->failReads = false;
        dialog->findChild<QPushButton*>(u"restoreConfirmButton"_s)->click();

        QVERIFY(f.waitFor(Gate::State::home));
        QCOMPARE(f.gate->vault()->accounts.size(), 1);
        QCOMPARE(f.gate->vault()->accounts[0]->label, u"restored"_s);
        QCOMPARE(readWholeFile(f.dir.filePath(keptFile)), oldBytes);
        QCOMPARE(f.storage->entries.value(keptKey), keyKept ? oldKey : QString());
        QVERIFY(f.storage->entries.value(u"vault_key_v1"_s) != oldKey);
        QCOMPARE(f.theme.value(), u"auto"_s); // the settings start afresh

        QCOMPARE(readWholeFile(f.dir.filePath(earlier)), QByteArray("an earlier restore's copy"));
    }

    // A restore refused (the backup didn't open) or not confirmed changes nothing.
    void restoreCancelledOrRefusedChangesNothing_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("backup refused") << u"refused"_s;
        QTest::newRow("Cancel") << u"cancelButton"_s;
        QTest::newRow("beside the dialog") << u"barrier"_s;
    }
    void restoreCancelledOrRefusedChangesNothing() {
        QFETCH(QString, how);
        GateFixture f;
        f.prepareVault(Json::object());
        f.damageVaultFile();
        const QByteArray oldBytes = readWholeFile(f.vaultFile());
        const auto oldEntries = f.storage->entries;
        if (how != u"refused")
            f.backup = QList<AccountPtr>{
                std::make_shared<Account>(newId(), u"Shop"_s, u"restored"_s, u"JBSWY3DPEHPK3PXP"_s)};
        f.start();
        QVERIFY(f.waitFor(Gate::State::error));
        const QString errorText = f.gate->errorText();

        f.find(u"restoreButton"_s)->click();
        if (how != u"refused") {
            OverlayDialog* dialog = f.dialog(u"restoreDialog"_s);
            QVERIFY(dialog);
            if (how == u"barrier")
                QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(2, 2));
            else
                dialog->findChild<QPushButton*>(how)->click();
        }
        QVERIFY(QTest::qWaitFor([] { return runningFlows() == 0; }));
        QTest::qWait(20);
        QCOMPARE(f.gate->state(), Gate::State::error);
        QCOMPARE(f.gate->errorText(), errorText);
        QCOMPARE(readWholeFile(f.vaultFile()), oldBytes);
        QCOMPARE(f.storage->entries, oldEntries);
        QCOMPARE(QDir(f.dir.path()).entryList(QDir::Files), QStringList{u"vault.json"_s});
    }

    void lockOnPromptsAndCancelLeavesItLocked() {
        GateFixture f;
        f.prepareVault(Json{{"lock", true}});
        f.verifier->answer = false;
        f.start();
        QVERIFY(f.waitFor(Gate::State::locked));
        QTest::qWait(20);
        QCOMPARE(f.verifier->reasons, QStringList{u"Unlock Zendari Auth"_s});
        QCOMPARE(f.gate->state(), Gate::State::locked);
        QCOMPARE(f.find<QLabel>(u"lockedText"_s)->text(), u"Zendari Auth is locked"_s);
        QVERIFY(f.bridge.server()); // started before the prompt; it refuses while locked

        // The keyboard is on "Unlock": Enter asks again.
        new EnterPressesButtons(&f.window); // as the program's window has
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        QCOMPARE(QApplication::focusWidget(), f.find(u"unlockButton"_s));
        QTest::keyClick(f.find(u"unlockButton"_s), Qt::Key_Return);
        QTRY_COMPARE(f.verifier->reasons.size(), 2);
        QCOMPARE(f.gate->state(), Gate::State::locked);

        f.verifier->fail = true; // an error is a refusal
        f.find(u"unlockButton"_s)->click();
        QTest::qWait(20);
        QCOMPARE(f.gate->state(), Gate::State::locked);
        f.verifier->fail = false;
        f.verifier->answer = true;
        f.find(u"unlockButton"_s)->click();
        QVERIFY(f.waitFor(Gate::State::home));
    }

    // No way to verify at all: "Unlock" says so and the Gate stays locked. A refusal says nothing.
    void unlockWithoutVerificationSaysSo() {
        GateFixture f;
        f.prepareVault(Json{{"lock", true}});
        f.verifier->answer = false;
        f.start();
        QVERIFY(f.waitFor(Gate::State::locked));
        QTest::qWait(20);
        QVERIFY(!f.window.findChild<QFrame*>(u"snack"_s)); // refused: silent

        f.verifier->available = false;
        f.find(u"unlockButton"_s)->click();
        QTRY_VERIFY(f.window.findChild<QFrame*>(u"snack"_s));
        QCOMPARE(f.window.findChild<QFrame*>(u"snack"_s)->findChild<QLabel*>()->text(),
                 Gate::cantVerifyMessage());
        QCOMPARE(f.gate->state(), Gate::State::locked);
    }

    // The global shortcut's way in: with the lock on it asks as "Unlock" does and shows the accounts only
    // when verified; after more than 30 seconds with the window hidden the lock engages first, as on return.
    void quickCopyAsksForVerificationWhenLocked() {
        GateFixture f;
        f.prepareVault(Json{{"lock", true}});
        f.verifier->answer = false;
        f.start();
        QVERIFY(f.waitFor(Gate::State::locked));
        QTRY_COMPARE(f.verifier->reasons.size(), 1);
        QVERIFY(!waitForTask(f.gate->readyForQuickCopy()));
        QCOMPARE(f.verifier->reasons.size(), 2);
        QCOMPARE(f.verifier->reasons.last(), u"Unlock Zendari Auth"_s);
        f.verifier->answer = true;
        QVERIFY(waitForTask(f.gate->readyForQuickCopy()));
        QCOMPARE(f.gate->state(), Gate::State::home);
        QVERIFY(waitForTask(f.gate->readyForQuickCopy())); // unlocked: no question
        QCOMPARE(f.verifier->reasons.size(), 3);
    }

    void quickCopyCountsTheTimeAwayFromHiding_data() {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<bool>("asks");
        QTest::newRow("30 s") << 30 << false;
        QTest::newRow("31 s") << 31 << true;
    }
    void quickCopyCountsTheTimeAwayFromHiding() {
        QFETCH(int, seconds);
        QFETCH(bool, asks);
        GateFixture f;
        f.prepareVault(Json{{"lock", true}});
        f.start();
        QVERIFY(f.waitFor(Gate::State::home));
        const int prompts = f.verifier->reasons.size();
        GateTestPeer(f.gate).onLifecycle(zengine::Lifecycle::hidden); // hidden in the notification area
        f.clock->current += std::chrono::seconds(seconds);
        f.verifier->answer = false;
        QCOMPARE(waitForTask(f.gate->readyForQuickCopy()), !asks);
        QCOMPARE(f.verifier->reasons.size(), prompts + (asks ? 1 : 0));
        QCOMPARE(f.gate->state(), asks ? Gate::State::locked : Gate::State::home);
        if (!asks)
            return;
        // Verified from the box: the time away starts again, so the next press within 30 s asks nothing.
        f.verifier->answer = true;
        QVERIFY(waitForTask(f.gate->readyForQuickCopy()));
        f.clock->current += 20s;
        QVERIFY(waitForTask(f.gate->readyForQuickCopy()));
        QCOMPARE(f.verifier->reasons.size(), prompts + 2);
    }

    // The shortcut with the real Gate: the key opens the box over the open vault; with no vault open it
    // brings the window forward instead. The setting is stored in the vault, "None" turns the keys off,
    // and keys another program holds are reported, not lost.
    void shortcutOpensTheBoxOrTheWindow() {
        GateFixture f;
        f.prepareVault(Json{{"lock", false}});
        f.start();
        QVERIFY(f.waitFor(Gate::State::home));
        auto clipboard = std::make_shared<MemoryClipboard>();
        CodeCopier copier(clipboard, 30s);
        auto* keys = new FakeGlobalShortcut;
        int shown = 0;
        QuickCopy::Services s;
        s.clock = f.clock;
        s.copier = &copier;
        s.gate = f.gate;
        s.overlayHost = &f.window;
        s.showWindow = [&] { ++shown; };
        s.shortcut.reset(keys);
        QuickCopy quick(std::move(s));
        QCOMPARE(keys->held, QuickCopy::defaultShortcut()); // taken once the vault said which
        QCOMPARE(QuickCopy::defaultShortcut().toString(QKeySequence::PortableText), u"Ctrl+Alt+Z"_s);
        QVERIFY(quick.statusText().contains(u"Ctrl+Alt+Z"_s));

        f.gate->vault()->accounts.append(
            std::make_shared<Account>(newId(), u"github"_s, u"alice"_s, u"GEZDGNBVGY3TQOJQ"_s));
        keys->press();
        QTRY_VERIFY(quick.box() && quick.box()->isVisible());
        QCOMPARE(quick.box()->matches().size(), 1);
        QCOMPARE(shown, 0);
        QTest::keyClick(quick.box()->findChild<QLineEdit*>(u"quickCopySearch"_s), Qt::Key_Return);
        QTRY_COMPARE(clipboard->writes.size(), 1);

        keys->takenByOthers << QKeySequence(u"Ctrl+Alt+Q"_s);
        waitForTask(quick.setShortcut(QKeySequence(u"Ctrl+Alt+Q"_s)));
        QCOMPARE(keys->status(), GlobalShortcut::Status::taken);
        QCOMPARE(quick.statusText(), u"Another program already uses Ctrl+Alt+Q. Choose other keys."_s);
        QVERIFY(f.storedSettings()["quickCopyShortcut"] == Json("Ctrl+Alt+Q"));
        waitForTask(quick.setShortcut(QKeySequence()));
        QCOMPARE(keys->status(), GlobalShortcut::Status::off);
        QVERIFY(f.storedSettings()["quickCopyShortcut"] == Json(""));
        waitForTask(quick.setShortcut(QKeySequence(u"Z"_s)));
        QCOMPARE(keys->status(), GlobalShortcut::Status::invalid); // would take the letter from all typing

    }

    // No vault open (the file couldn't be read): the key brings the window forward, which says why.
    void shortcutWithoutAnOpenVaultShowsTheWindow() {
        GateFixture f;
        f.prepareVault(Json{{"lock", false}});
        f.damageVaultFile();
        f.start();
        QVERIFY(f.waitFor(Gate::State::error));
        auto* keys = new FakeGlobalShortcut;
        keys->set(QuickCopy::defaultShortcut()); // as a vault opened earlier in this run left it
        int shown = 0;
        QuickCopy::Services s;
        s.clock = f.clock;
        s.gate = f.gate;
        s.showWindow = [&] { ++shown; };
        s.shortcut.reset(keys);
        QuickCopy quick(std::move(s));
        keys->press();
        QTRY_COMPARE(shown, 1);
        QVERIFY(!quick.box());
    }

    // The notification area's icon: off unless the setting is on, so closing ends the program as before;
    // on, closing hides the window (with one notice, ever), the menu opens the window, locks when the lock
    // is on, and quits.
    void notificationAreaIcon() {
        GateFixture f;
        f.prepareVault(Json{{"lock", true}});
        f.start();
        QVERIFY(f.waitFor(Gate::State::home));
        QWidget window;
        window.show();
        TrayIcon::Services s;
        s.gate = f.gate;
        s.window = [&] { return &window; };
        s.available = [] { return true; };
        TrayIcon tray(std::move(s));
        QSignalSpy notices(&tray, &TrayIcon::noticeShown);
        QVERIFY(!tray.isShown());
        QVERIFY(!tray.hideInsteadOfClose()); // off: the close goes on and ends the program
        QVERIFY(window.isVisible());

        waitForTask(tray.setOn(true));
        QVERIFY(tray.isShown());
        QVERIFY(f.storedSettings()["notificationArea"] == Json(true));
        QVERIFY(tray.hideInsteadOfClose());
        QVERIFY(!window.isVisible());
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices[0][0].toString(), u"Zendari Auth is still running"_s);

        auto entry = [&](const QString& name) { return tray.menu()->findChild<QAction*>(name); };
        QVERIFY(entry(u"trayOpen"_s) && entry(u"trayQuit"_s));
        QCOMPARE(entry(u"trayOpen"_s)->text(), u"Open Zendari Auth"_s);
        entry(u"trayOpen"_s)->trigger();
        QVERIFY(window.isVisible());
        QVERIFY(tray.hideInsteadOfClose());
        QCOMPARE(notices.size(), 1); // the notice comes the first time only
        tray.activate(); // a click on the icon opens the window
        QVERIFY(window.isVisible());

        Q_EMIT tray.menu()->aboutToShow();
        QVERIFY(entry(u"trayLock"_s)->isVisible());
        QVERIFY(!entry(u"trayQuickCopy"_s)->isVisible()); // no shortcut in this program
        entry(u"trayLock"_s)->trigger();
        QCOMPARE(f.gate->state(), Gate::State::locked);

        entry(u"trayQuit"_s)->trigger(); // Quit closes for real
        QVERIFY(!window.isVisible());
        QVERIFY(!tray.hideInsteadOfClose());

        // Where the desktop has no notification area, the setting shows no icon and closing ends the program.
        TrayIcon::Services none;
        none.gate = f.gate;
        none.window = [&] { return &window; };
        none.available = [] { return false; };
        TrayIcon absent(std::move(none));
        QVERIFY(!absent.isShown());
        window.show();
        QVERIFY(!absent.hideInsteadOfClose());
        QTRY_COMPARE(runningFlows(), 0); // the notice's record is saved
        QVERIFY(f.storedSettings()["notificationAreaNoticeShown"] == Json(true));
    }

    void awayMoreThanThirtySecondsLocks() {
        GateFixture f;
        f.prepareVault(Json{{"lock", true}});
        f.start();
        QVERIFY(f.waitFor(Gate::State::home));
        const int prompts = f.verifier->reasons.size();

        // Exactly 30 seconds away: no prompt.
        GateTestPeer(f.gate).onLifecycle(zengine::Lifecycle::hidden);
        f.clock->current += 20s;
        GateTestPeer(f.gate).onLifecycle(
            zengine::Lifecycle::hidden); // does not move the start of the absence
        f.clock->current += 10s;
        GateTestPeer(f.gate).onLifecycle(zengine::Lifecycle::resumed);
        QCOMPARE(f.gate->state(), Gate::State::home);

        // Losing focus for minutes: nothing.
        GateTestPeer(f.gate).onLifecycle(zengine::Lifecycle::inactive);
        f.clock->current += 10min;
        GateTestPeer(f.gate).onLifecycle(zengine::Lifecycle::resumed);
        QCOMPARE(f.gate->state(), Gate::State::home);

        // 31 seconds: locked, and the prompt comes at once; a dialog open above is closed.
        f.gate->showPairingCode(u"123456"_s);
        f.verifier->answer = false;
        f.awayFor(31s);
        QCOMPARE(f.gate->state(), Gate::State::locked);
        QTest::qWait(20);
        QCOMPARE(f.verifier->reasons.size(), prompts + 1);
        QCOMPARE(f.gate->state(), Gate::State::locked);
        QVERIFY(!f.window.findChild<OverlayDialog*>(u"pairingDialog"_s) ||
                !f.window.findChild<OverlayDialog*>(u"pairingDialog"_s)->isVisible());
    }

    // The stored theme is the program's as soon as the vault opens, before the lock's prompt.
    void aStoredThemeIsAppliedOnLoad() {
        GateFixture f;
        f.prepareVault(Json{{"theme", "midnight"}, {"lock", true}});
        f.verifier->answer = false;
        f.start();
        QVERIFY(f.waitFor(Gate::State::locked));
        QCOMPARE(f.theme.value(), u"midnight"_s);
    }

    // After more than 30 seconds away with the lock on, whatever was open over the home screen is closed: a
    // pushed screen, or the account dialog (whose wait ends as not confirmed).
    void awayTooLongClosesWhatWasOpen_data() {
        QTest::addColumn<QString>("open");
        QTest::newRow("settings screen") << u"settings"_s;
        QTest::newRow("add screen") << u"add"_s;
        QTest::newRow("account dialog") << u"accountDialog"_s;
        QTest::newRow("account dialog over the add screen") << u"add+accountDialog"_s;
    }
    void awayTooLongClosesWhatWasOpen() {
        QFETCH(QString, open);
        GateFixture f;
        f.prepareVault(Json{{"lock", true}});
        f.start();
        QVERIFY(f.waitFor(Gate::State::home));
        if (open.startsWith(u"add"))
            f.openFromHome(u"add"_s);
        else if (open == u"settings")
            f.openFromHome(u"settings"_s);
        std::optional<bool> confirmed;
        auto ask = [&]() -> QCoro::Task<> {
            confirmed = co_await f.gate->confirmAdd(
                std::make_shared<Account>(newId(), u"S"_s, u"a"_s, u"GEZDGNBV"_s));
        };
        std::optional<QCoro::Task<>> asking;
        if (open.endsWith(u"accountDialog")) {
            asking.emplace(ask());
            QTRY_VERIFY(f.window.findChild<OverlayDialog*>(u"accountDialog"_s));
        }
        QCOMPARE(f.navigator->count(), open.startsWith(u"add") || open == u"settings" ? 2 : 1);

        f.verifier->answer = false;
        f.awayFor(31s);
        QCOMPARE(f.gate->state(), Gate::State::locked);
        QCOMPARE(f.navigator->count(), 1);
        QCOMPARE(f.navigator->currentWidget(), f.gate);
        QTRY_VERIFY(!f.window.findChild<OverlayDialog*>(u"accountDialog"_s) ||
                    !f.window.findChild<OverlayDialog*>(u"accountDialog"_s)->isVisible());
        if (open.endsWith(u"accountDialog")) {
            QTRY_VERIFY(confirmed.has_value());
            QCOMPARE(*confirmed, false);
        }
    }

    void lockOffNeverPrompts() {
        GateFixture f;
        f.start();
        QVERIFY(f.waitFor(Gate::State::home));
        f.awayFor(1h);
        QCOMPARE(f.gate->state(), Gate::State::home);
        QVERIFY(f.verifier->reasons.isEmpty());
    }

    // The screen on top of the navigator, by name.
    static QString top(GateFixture& f) {
        return f.navigator->count() == 1 ? u"gate"_s : f.navigator->currentWidget()->objectName();
    }

    void browserAddsThroughTheDialog() {
        GateFixture f;
        f.start();
        QVERIFY(f.waitFor(Gate::State::home));
        Client client(*f.bridge.server()->port(), extensionOrigin());
        client.request({{"type", "pair"}});
        const QString shown = f.window.findChild<QLabel*>(u"pairingCode"_s)->text().remove(u' ');
        const std::string token =
            client.request({{"type", "pair"}, {"code", shown.toStdString()}})["token"].get<std::string>();

        // Asked on the home screen, and again with the settings screen on top (the Gate is hidden then).
        for (const bool confirm : {false, true, true}) {
            if (f.gate->vault()->accounts.size() == 1) {
                f.gate->openScreen(u"settings"_s);
                QTRY_COMPARE(top(f), u"settings"_s);
            }
            client.send(
                {{"id", "add"},
                 {"type", "add"},
                 {"token", token},
                 {"uri", f.gate->vault()->accounts.isEmpty() ? "otpauth://totp/ACME:alice?secret=GEZDGNBV"
                                                             : "otpauth://totp/ACME:bob?secret=JBSWY3DP"},
                 {"domain", "www.acme.com"}});
            QVERIFY(QTest::qWaitFor([&] { return f.window.findChild<OverlayDialog*>(u"accountDialog"_s); },
                                    5000));
            auto* dialog = f.window.findChild<OverlayDialog*>(u"accountDialog"_s);
            QCOMPARE(dialog->findChild<QLabel*>(u"dialogTitle"_s)->text(), u"Add from your browser?"_s);
            QCOMPARE(dialog->findChild<QLineEdit*>(u"websiteField"_s)->text(), u"acme.com"_s);
            dialog->findChild<QPushButton*>(confirm ? u"confirmButton"_s : u"cancelButton"_s)->click();
            const Json reply = client.waitReply("add");
            QCOMPARE(reply["accepted"].get<bool>(), confirm);
            QTRY_VERIFY(!f.window.findChild<OverlayDialog*>(u"accountDialog"_s));
        }
        QCOMPARE(f.gate->vault()->accounts.size(), 2);
        QCOMPARE(f.gate->vault()->accounts[0]->domains, QStringList{u"acme.com"_s});
        QVERIFY(f.raised >= 3); // the window came forward for each
    }

    void openScreenReplacesWhateverIsOpen() {
        GateFixture f;
        f.start();
        QVERIFY(f.waitFor(Gate::State::home));

        f.gate->openScreen(u"settings"_s);
        QTRY_COMPARE(top(f), u"settings"_s);
        QCOMPARE(f.raised, 1);

        // Over the settings screen and a dialog: both close, the add screen opens.
        f.gate->showPairingCode(u"123456"_s);
        f.gate->openScreen(u"add"_s);
        QTRY_COMPARE(top(f), u"add"_s);
        QCOMPARE(f.navigator->count(), 2);
        QTRY_VERIFY(f.window.findChildren<OverlayDialog*>(u"pairingDialog"_s).isEmpty());

        // Any other name is the settings screen.
        f.gate->openScreen(u"whatever"_s);
        QTRY_COMPARE(top(f), u"settings"_s);
        QCOMPARE(f.navigator->count(), 2);

        // The screen closes itself; a stale close from an earlier screen does nothing.
        auto staleClose = f.closeTop;
        f.openFromHome(u"add"_s);
        QCOMPARE(top(f), u"add"_s);
        staleClose();
        QCOMPARE(top(f), u"add"_s);
        f.closeTop();
        QCOMPARE(top(f), u"gate"_s);
        QCOMPARE(f.gate->state(), Gate::State::home);
    }

    // A screen closing over it or the bridge changing the vault redraws the same home screen, so its search
    // and selection stay; only another vault gets a new one.
    void theHomeScreenIsRedrawnNotRemade() {
        GateFixture f;
        f.start();
        QVERIFY(f.waitFor(Gate::State::home));
        auto* home = f.gate->findChild<FakeHome*>();
        QVERIFY(home);
        const int before = home->refreshes;
        f.gate->vaultChanged();
        QCOMPARE(home->refreshes, before + 1);
        f.openFromHome(u"settings"_s);
        QTRY_COMPARE(top(f), u"settings"_s);
        f.closeTop();
        QCOMPARE(home->refreshes, before + 2);
        QCOMPARE(f.gate->findChildren<FakeHome*>(), QList<FakeHome*>{home});
    }

    void openScreenWhileLockedOnlyBringsTheWindowForward() {
        GateFixture f;
        f.prepareVault(Json{{"lock", true}});
        f.verifier->answer = false;
        f.start();
        QVERIFY(f.waitFor(Gate::State::locked));
        QTest::qWait(20);
        f.gate->openScreen(u"add"_s);
        QTRY_COMPARE(f.raised, 1);
        QTest::qWait(20);
        QCOMPARE(top(f), u"gate"_s);
        QCOMPARE(f.gate->state(), Gate::State::locked);
    }

    // The host's empty reply (no handler, or another method) is nothing to do; an error reply is passed on.
    void bringToFrontPassesOnErrorsOnly() {
        using zengine::MethodResult;
        for (const auto& [reply, fails] : {std::pair{MethodResult::success(), false},
                                           {MethodResult::notImplemented(), false},
                                           {MethodResult::error("refused", "not now"), true}}) {
            OneReplyMessenger messenger(reply);
            bool threw = false;
            try {
                waitForTask(bringToFront(messenger));
            } catch (const WindowFocusError&) {
                threw = true;
            }
            QCOMPARE(threw, fails);
            QCOMPARE(messenger.calls, std::vector<std::string>{"zendari/window focus"});
        }
    }

    // When the window can't be brought forward: the browser's add fails without a dialog, a screen it asks
    // for stays closed and the user is told; the pairing code still shows, as it never waits for the window.
    void aFailedFocusIsPassedOn() {
        GateFixture f;
        f.focusFails = true;
        f.start();
        QVERIFY(f.waitFor(Gate::State::home));
        auto account = std::make_shared<Account>(newId(), u"ACME"_s, u"alice"_s, u"GEZDGNBV"_s);
        QVERIFY_THROWS_EXCEPTION(WindowFocusError, waitForTask(f.gate->confirmAdd(account)));
        QVERIFY(!f.window.findChild<OverlayDialog*>(u"accountDialog"_s));

        f.gate->openScreen(u"settings"_s);
        QTRY_VERIFY(f.window.findChild<QFrame*>(u"snack"_s));
        QCOMPARE(f.window.findChild<QFrame*>(u"snack"_s)->findChild<QLabel*>()->text(), genericFlowError());
        QCOMPARE(top(f), u"gate"_s);

        f.gate->showPairingCode(u"123456"_s);
        QVERIFY(f.window.findChild<OverlayDialog*>(u"pairingDialog"_s));
        QCOMPARE(f.raised, 3);
    }

    // A setup link from outside the program (its command line, a later start) goes to the add screen's
    // confirmation, never into the accounts without it: at once when the accounts are open, and otherwise
    // held until they are (after loading, after the lock's prompt, after an error is mended).
    void aLinkFromOutsideWaitsForTheAccounts_data() {
        QTest::addColumn<QString>("when");
        QTest::newRow("before the accounts open") << u"loading"_s;
        QTest::newRow("with the accounts open") << u"home"_s;
        QTest::newRow("locked, then unlocked") << u"locked"_s;
        QTest::newRow("an error, then tried again") << u"error"_s;
    }
    void aLinkFromOutsideWaitsForTheAccounts() {
        QFETCH(QString, when);
        GateFixture f;
        f.realAdd = true;
        QString key;
        if (when == u"locked") {
            f.prepareVault(Json{{"lock", true}});
            f.verifier->answer = false;
        } else if (when == u"error") {
            f.prepareVault(Json::object());
            key = f.storage->entries.take(u"vault_key_v1"_s);
        }
        f.start();
        if (when == u"home")
            QVERIFY(f.waitFor(Gate::State::home));
        else if (when == u"locked")
            QVERIFY(f.waitFor(Gate::State::locked));
        else if (when == u"error")
            QVERIFY(f.waitFor(Gate::State::error));
        else
            QCOMPARE(f.gate->state(), Gate::State::loading);

        f.gate->openLinks({kLink});
        if (when == u"locked" || when == u"error") {
            QVERIFY(!f.dialog(u"accountDialog"_s, 100));
            QCOMPARE(top(f), u"gate"_s);
            if (when == u"locked") {
                f.verifier->answer = true;
                f.find(u"unlockButton"_s)->click();
            } else {
                f.storage->entries.insert(u"vault_key_v1"_s, key);
                f.find(u"retryButton"_s)->click();
            }
        }
        OverlayDialog* dialog = f.dialog(u"accountDialog"_s);
        QVERIFY(dialog);
        QCOMPARE(f.gate->state(), Gate::State::home);
        QCOMPARE(f.dialogTitle(dialog), u"Add this account?"_s);
        QCOMPARE(top(f), u"addScreen"_s);
        QVERIFY(f.gate->vault()->accounts.isEmpty());
        dialog->findChild<QPushButton*>(u"confirmButton"_s)->click();
        QTRY_COMPARE(f.gate->vault()->accounts.size(), 1);
        QCOMPARE(f.gate->vault()->accounts[0]->issuer, u"ACME"_s);
        QTRY_COMPARE(top(f), u"gate"_s); // the add screen closes, as after a pasted link
    }

    // Several links are taken one after another, each when the one before is done: a malformed one gets
    // the add screen's own message, a Google Authenticator export its import confirmation.
    void linksAreTakenOneAfterAnother() {
        GateFixture f;
        f.realAdd = true;
        f.start();
        QVERIFY(f.waitFor(Gate::State::home));
        f.gate->openLinks({u"otpauth://totp/x?secret=GEZD&digits=9"_s, kLink});
        f.gate->openLinks({kMigrationLink});
        QTRY_COMPARE(f.snack(), u"Digits must be 6, 7 or 8."_s);

        OverlayDialog* add = f.dialog(u"accountDialog"_s);
        QVERIFY(add);
        QVERIFY(!f.window.findChild<OverlayDialog*>(u"googleImportDialog"_s)); // waits its turn
        add->findChild<QPushButton*>(u"cancelButton"_s)->click();

        OverlayDialog* google = f.dialog(u"googleImportDialog"_s);
        QVERIFY(google);
        QCOMPARE(f.dialogTitle(google), u"Import 1 from Google Authenticator?"_s);
        google->findChild<QPushButton*>(u"importButton"_s)->click();
        QTRY_COMPARE(f.gate->vault()->accounts.size(), 1);
        QCOMPARE(f.gate->vault()->accounts[0]->issuer, u"Example"_s);
        QTRY_VERIFY(f.snack().startsWith(u"Imported 1"_s));
    }

#ifndef _WIN32
    // A later start of the program with a link on its command line, as a link clicked in the browser makes
    // one: its arguments cross the single-instance socket and the host's launch channel, and the setup
    // link among them (the scheme in any case) reaches the confirmation in the running program.
    void aLaterStartHandsItsLinkOver() {
        QTemporaryDir runtime; // the claim's private folder
        QVERIFY(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        const std::string name = "zendari-test-gate-" + std::to_string(::getpid());
        std::unique_ptr<zengine::InstanceClaim> claim = zengine::claimInstance(name);
        QVERIFY(claim);

        GateFixture f;
        f.realAdd = true;
        f.start();
        QVERIFY(f.waitFor(Gate::State::home));
        zengine::QtMessenger messenger;
        serveLaunchChannel(messenger, [&](const QStringList& links) { f.gate->openLinks(links); });
        // What the Linux host does with a later start's arguments.
        claim->setActivationHandler([&messenger](std::vector<std::string> arguments) {
            namespace launch = zendari::channels::launch;
            messenger.invokeMethod(
                launch::name,
                {launch::open, zengine::Map{{launch::argumentsKey, zengine::List(arguments.begin(), arguments.end())}}},
                [](zengine::MethodResult) {});
        });

        // The later start waits for the running side's answer, which comes from this thread's event loop.
        std::atomic<bool> done = false;
        bool handedOver = false;
        std::thread later([&] {
            handedOver = zengine::claimInstance(name, {"--verbose", "OTPAUTH://totp/ACME:alice?secret=GEZDGNBV",
                                                       "notes.txt"}) == nullptr;
            done = true;
        });
        const bool finished = QTest::qWaitFor([&] { return done.load(); }, 10000);
        later.join();
        QVERIFY(finished && handedOver);

        OverlayDialog* dialog = f.dialog(u"accountDialog"_s);
        QVERIFY(dialog);
        QCOMPARE(f.dialogTitle(dialog), u"Add this account?"_s);
        QVERIFY(f.gate->vault()->accounts.isEmpty());
        dialog->findChild<QPushButton*>(u"confirmButton"_s)->click();
        QTRY_COMPARE(f.gate->vault()->accounts.size(), 1);
        QCOMPARE(f.gate->vault()->accounts[0]->label, u"alice"_s);
        QTRY_COMPARE(runningFlows(), 0);
        messenger.closeChannels();
        claim.reset();
        qputenv("XDG_RUNTIME_DIR", oldRuntime);
    }
#endif

    void pairingCodeDialog() {
        GateFixture f;
        f.start();
        QVERIFY(f.waitFor(Gate::State::home));
        QCOMPARE(Gate::groupedPairingCode(u"123456"_s), u"123 456"_s);
        QCOMPARE(Gate::groupedPairingCode(u"012345"_s), u"012 345"_s);

        f.gate->showPairingCode(u"012345"_s);
        auto* dialog = f.window.findChild<OverlayDialog*>(u"pairingDialog"_s);
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(dialog->findChild<QLabel*>(u"dialogTitle"_s)->text(), u"Pair with your browser"_s);
        QCOMPARE(dialog->findChild<QLabel*>(u"pairingCode"_s)->text(), u"012 345"_s);
        QStringList texts;
        for (QLabel* l : dialog->findChildren<QLabel*>())
            texts << l->text();
        QVERIFY(texts.contains(u"Type this code into the Zendari Auth browser extension:"_s));
        QVERIFY(texts.contains(u"Only do this if you just clicked \"Pair\" in the extension yourself."_s));
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(2, 2)); // clicking beside it does nothing
        QVERIFY(dialog->isVisible());
        QCOMPARE(f.raised, 1);

        f.gate->showPairingCode(u"654321"_s); // a new pairing replaces the dialog
        QTest::qWait(10);
        QCOMPARE(f.window.findChildren<OverlayDialog*>(u"pairingDialog"_s).size(), 1);
        f.gate->hidePairingCode();
        QTest::qWait(10);
        QVERIFY(f.window.findChildren<OverlayDialog*>(u"pairingDialog"_s).isEmpty());
    }
};

QTEST_MAIN(TestGate)
#include "test_gate.moc"
