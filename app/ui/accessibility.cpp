#include "ui/accessibility.h"

#include "ui/lock_switch.h"
#include "ui/settings_row.h"
#include "ui/signature.h"
#include "ui/swatch_tile.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QString>

namespace zendari {

namespace {

// A theme tile: a button that is selectable, and selected while it is the current choice. "Press" picks it.
class SwatchAccessible : public QAccessibleWidget {
public:
    explicit SwatchAccessible(SwatchTile* tile) : QAccessibleWidget(tile, QAccessible::Button) {
        addControllingSignal(QStringLiteral("clicked(bool)"));
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return tile()->accessibleName();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = tile()->isCurrent();
        s.checkable = false;
        s.checked = false;
        return s;
    }
    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (name == pressAction())
            tile()->click();
        else
            QAccessibleWidget::doAction(name);
    }

private:
    SwatchTile* tile() const { return static_cast<SwatchTile*>(widget()); }
};

// A settings row: a button when it does something, otherwise its title and subtitle as plain text.
class SettingsRowAccessible : public QAccessibleWidget {
public:
    explicit SettingsRowAccessible(SettingsRow* row)
        : QAccessibleWidget(row, row->isClickable() ? QAccessible::Button : QAccessible::StaticText) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return widget()->accessibleName();
        if (t == QAccessible::Description)
            return widget()->accessibleDescription();
        return QAccessibleWidget::text(t);
    }
    QAccessible::Role role() const override {
        return row()->isClickable() ? QAccessible::Button : QAccessible::StaticText;
    }
    QStringList actionNames() const override {
        if (!row()->isClickable())
            return {};
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (name == pressAction() && row()->isClickable())
            row()->click();
        else
            QAccessibleWidget::doAction(name);
    }

private:
    SettingsRow* row() const { return static_cast<SettingsRow*>(widget()); }
};

// The lock switch: a check box whose "Toggle" and "Press" ask for the change as a click does (the switch
// moves only once the setting changed); Qt's own toggle would flip the box and ask nothing.
class LockSwitchAccessible : public QAccessibleWidget {
public:
    explicit LockSwitchAccessible(LockSwitch* lock) : QAccessibleWidget(lock, QAccessible::CheckBox) {
        addControllingSignal(QStringLiteral("toggled(bool)"));
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return widget()->accessibleName();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = lock()->isChecked();
        return s;
    }
    QStringList actionNames() const override {
        return QStringList{toggleAction(), pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if ((name == toggleAction() || name == pressAction()) && lock()->isEnabled())
            lock()->click();
        else
            QAccessibleWidget::doAction(name);
    }

private:
    LockSwitch* lock() const { return static_cast<LockSwitch*>(widget()); }
};

class SignatureAccessible : public QAccessibleWidget {
public:
    explicit SignatureAccessible(Signature* signature) : QAccessibleWidget(signature, QAccessible::Graphic) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return widget()->accessibleName();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* makeInterface(const QString& className, QObject* object) {
    if (className == QLatin1StringView(SwatchTile::staticMetaObject.className()))
        return new SwatchAccessible(static_cast<SwatchTile*>(object));
    if (className == QLatin1StringView(SettingsRow::staticMetaObject.className()))
        return new SettingsRowAccessible(static_cast<SettingsRow*>(object));
    if (className == QLatin1StringView(LockSwitch::staticMetaObject.className()))
        return new LockSwitchAccessible(static_cast<LockSwitch*>(object));
    if (className == QLatin1StringView(Signature::staticMetaObject.className()))
        return new SignatureAccessible(static_cast<Signature*>(object));
    return nullptr;
}

} // namespace

void installAccessibleInterfaces() {
    static const bool installed = [] {
        QAccessible::installFactory(makeInterface);
        return true;
    }();
    (void)installed;
}

} // namespace zendari
