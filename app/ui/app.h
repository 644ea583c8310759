#pragma once
// The root of the application: the theme, the navigator with the Gate as its first screen, the repaint of
// everything when the theme choice or the platform's brightness changes, and the notice of changes that
// couldn't be saved, with the question before the window closes on them.

#include "ui/gate.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace zengine {
class Platform;
}

namespace zendari {

class Navigator;
class NoticeBanner;
class ThemeChoice;
class Vault;

class BridgeSlot;

class ZendariAuthApp : public QWidget {
    Q_OBJECT

public:
    // Owns the application-wide theme choice and bridge slot, and fills them into the services.
    ZendariAuthApp(Gate::Services services, zengine::Platform* platform, QWidget* parent);
    ~ZendariAuthApp() override;

    Gate* gate() const { return _gate; }
    ThemeChoice* theme() const { return _theme.get(); }
    BridgeSlot* bridge() const { return _bridge.get(); }
    NoticeBanner* unsavedBanner() const { return _unsaved; }
    // Asked first when the window is about to close: true when it dealt with the close itself (the
    // notification area's icon hides the window instead).
    void setCloseHandler(std::function<bool()> handler) { _closeHandler = std::move(handler); }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _repaintAll();
    void _showSaveState();
    QCoro::Task<> _retrySave();
    QCoro::Task<> _exportBackup();
    QCoro::Task<> _confirmClose();

    std::unique_ptr<ThemeChoice> _theme;
    std::unique_ptr<BridgeSlot> _bridge;
    zengine::Platform* _platform;
    Navigator* _navigator;
    Gate* _gate;
    bool _themed = false;
    NoticeBanner* _unsaved;
    std::function<QCoro::Task<>(QWidget* host, Vault& vault)> _exportBackupFlow;
    QPointer<QWidget> _watchedWindow; // where a close is asked about while changes aren't saved
    bool _askingToClose = false;
    bool _closeConfirmed = false;
    std::function<bool()> _closeHandler;
};

} // namespace zendari
