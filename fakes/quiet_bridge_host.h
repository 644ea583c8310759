#pragma once
// A bridge host that serves a given vault, is never locked, refuses every add and keeps no record of what
// it was asked: for measuring the bridge alone, where a growing record would count against it.

#include "bridge/host.h"

namespace zendari {

class QuietBridgeHost : public BridgeHost {
public:
    Vault* vault() const override { return v; }
    bool locked() const override { return false; }
    void openScreen(const QString&) override {}
    QCoro::Task<bool> confirmAdd(std::shared_ptr<Account>) override { co_return false; }
    void showPairingCode(const QString&) override {}
    void hidePairingCode() override {}
    void vaultChanged() override {}
    Vault* v = nullptr;
};

} // namespace zendari
