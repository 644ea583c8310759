#pragma once
// What the browser bridge needs from the rest of the program (the Gate implements it).

#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>

namespace zendari {

class Account;
class Vault;

class BridgeHost {
public:
    virtual ~BridgeHost() = default;

    // The open vault, or none.
    virtual Vault* vault() const = 0;
    // True while the app lock is engaged.
    virtual bool locked() const = 0;
    // "add" or "settings"; returns at once.
    virtual void openScreen(const QString& screen) = 0;
    // Shows the account to the user; true only when they confirmed. The user may edit the account's
    // names and websites in place before confirming.
    virtual QCoro::Task<bool> confirmAdd(std::shared_ptr<Account> account) = 0;
    virtual void showPairingCode(const QString& code) = 0;
    virtual void hidePairingCode() = 0;
    // The bridge changed the vault: redraw.
    virtual void vaultChanged() = 0;
};

} // namespace zendari
