#pragma once
// A window with a vault in a scratch folder, for driving screens and their flows offscreen: find a dialog,
// press its buttons, read the snack message, and read back what was saved.

#include "core/vault.h"
#include "core/wait.h"
#include "fakes/memory_secure_storage.h"
#include "support/overlay_lookup.h"
#include "ui/overlay.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace zendari {

struct ScreenFixture {
    QTemporaryDir dir;
    std::shared_ptr<MemorySecureStorage> storage = std::make_shared<MemorySecureStorage>();
    std::unique_ptr<Vault> vault;
    QWidget window; // the window's root: dialogs and snack messages are drawn here

    ScreenFixture() {
        vault = openVault(storage, dir.path());
        waitForTask(vault->load());
        window.resize(480, 720);
        window.show();
    }

    AccountPtr addAccount(const QString& issuer, const QString& label, const QString& secret) {
        auto a = std::make_shared<Account>(newId(), issuer, label, secret);
        vault->accounts.append(a);
        waitForTask(vault->save());
        return a;
    }

    // The accounts as a fresh load of the file finds them.
    QList<AccountPtr> saved() const {
        auto v = openVault(storage, dir.path());
        waitForTask(v->load());
        return v->accounts;
    }
    Json savedSettings() const {
        auto v = openVault(storage, dir.path());
        waitForTask(v->load());
        return v->settings;
    }

    // The open dialog of that name, waiting a little for it to appear.
    OverlayDialog* dialog(const QString& name) { return waitForDialog(window, name, 3000); }
    bool noDialogOpen() const {
        for (OverlayDialog* d : window.findChildren<OverlayDialog*>())
            if (d->isVisible())
                return false;
        return true;
    }
    void press(OverlayDialog* d, const QString& button) {
        QPushButton* b = d ? d->findChild<QPushButton*>(button) : nullptr;
        QVERIFY2(b, qPrintable(button));
        b->click();
    }

    // The snack message shown now (the newest one; older ones are on their way out), or empty.
    QString snack() const { return newestSnack(window); }
};

// Waits for a flow's task to finish.
template <typename T> bool finished(const QCoro::Task<T>& task, int ms = 5000) {
    return QTest::qWaitFor([&] { return task.isReady(); }, ms);
}

} // namespace zendari
