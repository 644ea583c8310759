// The application's entry point, called by the engine as the first task of its event loop. It builds the
// services and hands them down; all opening work is the Gate's.

#include "bridge/server.h"
#include "core/clock.h"
#include "core/vault.h"
#include "ui/app.h"
#include "ui/gate.h"
#include "ui/platform_channels.h"
#include "ui/theme.h"
#include "zendari/app_api.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

// Restoring from a backup arrives with the backup flows; until then the button finds nothing to open.
QCoro::Task<std::optional<QList<AccountPtr>>> noBackupYet(QWidget*) {
    co_return std::nullopt;
}

// The home screen proper comes with the next piece of work; until then, the count.
QWidget* accountCount(Vault& vault, QWidget* parent) {
    const auto n = vault.accounts.size();
    auto* home = new QLabel(n == 1 ? QStringLiteral("1 account") : QStringLiteral("%1 accounts").arg(n), parent);
    home->setObjectName(QStringLiteral("home"));
    home->setAlignment(Qt::AlignCenter);
    return home;
}

} // namespace

extern "C" Q_DECL_EXPORT void zendari_app_main(zengine::AppContext* context) {
    zengine::Messenger* messenger = context->messenger;

    GateServices services;
    services.storage = std::make_shared<ChannelSecureStorage>(*messenger);
    services.vaultDirectory = applicationSupportDirectory();
    services.verifier = std::make_shared<ChannelUserVerifier>(*messenger);
    services.clock = std::make_shared<SystemClock>();
    services.bringToFront = [messenger] { return bringToFront(*messenger); };
    services.pickAndOpenBackup = noBackupYet;
    services.makeHome = accountCount;

    auto* root = new ZendariAuthApp(std::move(services), context->platform, context->root);
    if (!context->root->layout())
        new QVBoxLayout(context->root);
    context->root->layout()->setContentsMargins(0, 0, 0, 0);
    context->root->layout()->addWidget(root);
}
