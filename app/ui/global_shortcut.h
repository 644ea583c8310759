#pragma once
// A key combination that reaches the program whichever program has the keyboard: an X key grab on X11;
// on a desktop that offers no way to take one (Wayland without the portal's shortcuts), a refusal the
// settings row can explain.

#include <QKeySequence>
#include <QObject>
#include <memory>

namespace zendari {

class GlobalShortcut : public QObject {
    Q_OBJECT

public:
    enum class Status {
        off,         // no shortcut chosen
        active,      // the keys are ours
        taken,       // another program holds these keys
        unsupported, // this desktop lets no program take keys for itself
        invalid,     // keys that can't be a global shortcut (no modifier, or unknown to the keyboard)
    };

    using QObject::QObject;
    // Gives up the keys held so far and takes `keys` (empty: none).
    virtual Status set(const QKeySequence& keys) = 0;
    virtual Status status() const = 0;

    // Whether a combination may be a global shortcut: a function key, or a key with Ctrl, Alt or Super
    // (a bare letter would be taken from every program's typing).
    static bool acceptable(const QKeyCombination& keys);

Q_SIGNALS:
    void activated();
};

// The platform's global shortcut: an X key grab under X11, an explanation of why not elsewhere.
std::unique_ptr<GlobalShortcut> platformGlobalShortcut();

} // namespace zendari
