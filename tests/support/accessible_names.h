#pragma once
// What a screen reader finds under a widget: the controls in its reach that it could not name.

#include <QAccessible>
#include <QStringList>
#include <QWidget>
#include <functional>

// Every control (a button, switch, field, list, link…) under `root` that is shown and has no accessible
// name, as "class objectName".
inline QStringList unnamedControls(QWidget* root) {
    static const QList<QAccessible::Role> controls{
        QAccessible::Button,     QAccessible::PushButton,   QAccessible::CheckBox, QAccessible::RadioButton,
        QAccessible::ButtonMenu, QAccessible::EditableText, QAccessible::ComboBox, QAccessible::List,
        QAccessible::Link,       QAccessible::PageTab,      QAccessible::Slider,   QAccessible::SpinBox};
    QStringList out;
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* a) {
        if (!a || a->state().invisible)
            return;
        if (controls.contains(a->role()) && a->text(QAccessible::Name).trimmed().isEmpty()) {
            const QObject* o = a->object();
            out << (o ? QString::fromLatin1(o->metaObject()->className()) + u' ' + o->objectName()
                      : QStringLiteral("(no object)"));
        }
        for (int i = 0; i < a->childCount(); ++i)
            walk(a->child(i));
    };
    walk(QAccessible::queryAccessibleInterface(root));
    return out;
}

// Every stop of the Tab key under `root` (shown, enabled, taking focus from Tab) that a screen reader can't
// name, as "class objectName". A stop like that reads as nothing, and one with no ring of its own (a page's
// scroll area, say) looks as if the keyboard went nowhere.
inline QStringList unnamedTabStops(QWidget* root) {
    QStringList out;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisible() || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus) || w->focusProxy())
            continue;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        if (!a || a->text(QAccessible::Name).trimmed().isEmpty())
            out << QString::fromLatin1(w->metaObject()->className()) + u' ' + w->objectName();
    }
    return out;
}
