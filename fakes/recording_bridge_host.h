#pragma once
// A bridge host that records what the bridge asked of the user interface and answers as the test says,
// over a scratch vault.

#include "bridge/host.h"
#include "core/async_event.h"
#include "fakes/scratch_vault.h"

#include <QStringList>

namespace zendari {

class RecordingHost : public BridgeHost {
public:
    Vault* vault() const override { return hasVault ? vaultStore.get() : nullptr; }
    bool locked() const override { return isLocked; }
    void openScreen(const QString& screen) override { calls << QStringLiteral("openScreen ") + screen; }
    QCoro::Task<bool> confirmAdd(std::shared_ptr<Account> account) override {
        calls << QStringLiteral("confirmAdd ") + account->label;
        confirmedAccounts.append(account);
        if (holdConfirmation)
            co_await *holdConfirmation;
        if (editOnConfirm)
            account->label = QStringLiteral("edited");
        co_return confirmAnswer;
    }
    void showPairingCode(const QString& code) override {
        calls << QStringLiteral("showPairingCode");
        shownCodes << code;
    }
    void hidePairingCode() override { calls << QStringLiteral("hidePairingCode"); }
    void vaultChanged() override { calls << QStringLiteral("vaultChanged"); }

    ScratchVault scratch;
    QTemporaryDir& dir = scratch.dir;
    std::shared_ptr<MemorySecureStorage>& storage = scratch.storage;
    std::unique_ptr<Vault>& vaultStore = scratch.vault;
    bool hasVault = true;
    bool isLocked = false;
    bool confirmAnswer = true;
    bool editOnConfirm = false;
    AsyncEvent* holdConfirmation = nullptr;
    QStringList calls;
    QStringList shownCodes;
    QList<std::shared_ptr<Account>> confirmedAccounts;
};

} // namespace zendari
