#pragma once
// The engine layer's Qt side: the messenger, the view and the platform notifications.

#include "qt_messenger.h"
#include "zendari/app_api.h"

#include <QDBusVariant>
#include <QPointer>
#include <QWidget>

namespace zengine {

class QtView;

// Lifecycle from the window's state; light or dark from the desktop portal, or else from the platform
// theme (never from the application's own palette, which follows the user's theme choice).
// The classes here are exported for the engine's tests, which drive them directly.
class ZENGINE_API LinuxPlatform : public Platform {
    Q_OBJECT

public:
    explicit LinuxPlatform(QObject* parent = nullptr);
    bool isDark() const override { return _dark; }
    void watch(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private Q_SLOTS:
    void _onPortalSettingChanged(const QString& ns, const QString& key, const QDBusVariant& value);

private:
    void _setDark(bool dark);
    static bool _fromPlatformTheme();

    bool _dark = false;
    bool _portal = false;
};

class ZENGINE_API QtView : public View {
public:
    QtView(int width, int height);
    ~QtView() override;

    QWidget* window() const { return _window; }
    QWidget* content() const { return _content; }

    void setTitle(const std::string& utf8) override;
    void setPosition(int x, int y) override;
    void setMinimumSize(int width, int height) override;
    void show() override;
    bool isMinimized() const override;
    void showNormal() override;
    bool activate() override;
    void requestAttention() override;
    void forceRedraw() override;
    void setNextFrameCallback(std::function<void()> callback) override;
    void setClosedCallback(std::function<void()> callback) override;

private:
    QPointer<QWidget> _window;
    QWidget* _content = nullptr;
    std::function<void()> _nextFrame;
    std::function<void()> _closed;
    bool _shown = false; // shown once: a later hiding (to the notification area) is undone by activate
};

} // namespace zengine
