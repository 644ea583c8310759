#pragma once
// A window with a vault in a scratch folder and fake file dialogs, for driving the backup flows and the
// settings screen through their real dialogs: find a dialog, type, press its buttons, read the snack.

#include "core/vault.h"
#include "core/wait.h"
#include "fakes/fake_file_dialogs.h"
#include "fakes/memory_secure_storage.h"
#include "support/overlay_lookup.h"
#include "ui/overlay.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace zendari {

struct FlowFixture {
    QTemporaryDir dir;
    std::shared_ptr<MemorySecureStorage> storage = std::make_shared<MemorySecureStorage>();
    std::shared_ptr<FakeFileDialogs> files = std::make_shared<FakeFileDialogs>();
    std::unique_ptr<Vault> vault;
    QWidget window;
    QWidget* screen; // the screen the flows start from

    FlowFixture() {
        vault = openVault(storage, dir.path());
        waitForTask(vault->load());
        window.resize(480, 720);
        screen = new QWidget(&window);
        screen->resize(480, 720);
        window.show();
    }

    QString path(const QString& name) const { return dir.filePath(name); }

    // Adds `count` accounts with distinct secrets (from the `firstSecret`th of six) and saves.
    void addAccounts(int count, const QString& prefix = QStringLiteral("Site"), int firstSecret = 0) {
        static const char* secrets[] = {"JBSWY3DPEHPK3PXP", "GEZDGNBVGY3TQOJQ", "MFRGGZDFMZTWQ2LK",
                                        "ONSWG4TFOQYTEMZU", "NBSWY3DPO5XXE3DE", "KRUGKIDROVUWG2ZA"};
        for (int i = 0; i < count; ++i)
            vault->accounts.append(
                std::make_shared<Account>(newId(), prefix + QString::number(i + 1), QStringLiteral("alice"),
                                          QString::fromLatin1(secrets[(firstSecret + i) % 6])));
        waitForTask(vault->save());
    }

    OverlayDialog* dialog(const QString& name, int timeoutMs = 5000) {
        return waitForDialog(window, name, timeoutMs);
    }

    bool dialogShown(const QString& name) {
        for (OverlayDialog* d : window.findChildren<OverlayDialog*>(name))
            if (d->isVisible())
                return true;
        return false;
    }

    // Types into the passphrase dialog and presses "OK". Returns the dialog.
    OverlayDialog* answerPassphrase(const QString& first, const std::optional<QString>& again = {}) {
        OverlayDialog* d = dialog(QStringLiteral("passphraseDialog"));
        if (!d)
            return nullptr;
        auto* field = d->findChild<QLineEdit*>(QStringLiteral("passphraseField"));
        field->clear();
        QTest::keyClicks(field, first);
        if (again) {
            auto* second = d->findChild<QLineEdit*>(QStringLiteral("passphraseAgainField"));
            second->clear();
            QTest::keyClicks(second, *again);
        }
        d->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
        return d;
    }

    void press(const QString& dialogName, const QString& button) {
        if (OverlayDialog* d = dialog(dialogName))
            d->findChild<QPushButton*>(button)->click();
    }

    // The snack message on show now, or an empty text.
    QString snack() const { return newestSnack(window); }

    bool waitForSnack(const QString& text) {
        return QTest::qWaitFor([&] { return snack() == text; }, 10000);
    }

    Json storedSettings() {
        auto v = openVault(storage, dir.path());
        waitForTask(v->load());
        return v->settings;
    }
};

} // namespace zendari
