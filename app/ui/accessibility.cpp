#include "ui/accessibility.h"

#include "ui/cards.h"
#include "ui/lock_switch.h"
#include "ui/settings_row.h"
#include "ui/signature.h"
#include "ui/swatch_tile.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QWindow>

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

// --- the home screen's cards ------------------------------------------------------------------------

// The cards' model while the view still has it: the screen lets go of its model before its view.
CardsModel* cardsModel(const CardsView* view) {
    return view ? qobject_cast<CardsModel*>(view->model()) : nullptr;
}

QString keyAt(const CardsModel& model, int row) {
    return model.data(model.index(row), CardsModel::KeyRole).toString();
}

// Where the card of this account is now, or -1 when it is no longer in the list.
int rowOf(const CardsView* view, const QString& key) {
    const CardsModel* model = cardsModel(view);
    if (!model || key.isEmpty())
        return -1;
    for (int row = 0, rows = model->rowCount(); row < rows; ++row)
        if (keyAt(*model, row) == key)
            return row;
    return -1;
}

const QString kNextCode = QStringLiteral("Next code");

// One card: a list item named by its account, with its code and the time left as the description. It
// follows its account, not a row, so a search or a move doesn't make it speak for another account. Its
// actions are those of the card on screen: Press copies the code (the click), ShowMenu opens "More" as the
// keyboard does, and a counter-based card has "Next code".
class CardAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    CardAccessible(CardsView* view, QString key) : _view(view), _key(std::move(key)) {}

    bool isValid() const override { return row() >= 0; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        QAccessibleInterface* list = parent();
        return list ? list->window() : nullptr;
    }
    QAccessibleInterface* parent() const override {
        return _view ? QAccessible::queryAccessibleInterface(_view.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override {
        const int r = row();
        if (r < 0)
            return {};
        const CardsModel* model = cardsModel(_view);
        if (t == QAccessible::Name)
            return model->data(model->index(r), Qt::AccessibleTextRole).toString();
        if (t == QAccessible::Description)
            return model->data(model->index(r), Qt::AccessibleDescriptionRole).toString();
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        const int r = row();
        if (r < 0)
            return {};
        const QRect card = _view->visualRect(_view->model()->index(r, 0));
        return QRect(_view->viewport()->mapToGlobal(card.topLeft()), card.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State s;
        const int r = row();
        if (r < 0) {
            s.invalid = true;
            return s;
        }
        s.focusable = true;
        s.selectable = true;
        s.selected = r == cardsModel(_view)->source().keyboardCard();
        s.focused = s.selected && _view->hasFocus();
        s.invisible = !_view->isVisible();
        s.offscreen = !_view->viewport()->rect().intersects(_view->visualRect(_view->model()->index(r, 0)));
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    QStringList actionNames() const override {
        const int r = row();
        if (r < 0)
            return {};
        QStringList names{pressAction(), showMenuAction()};
        if (counterBased(r))
            names << kNextCode;
        return names;
    }
    QString localizedActionName(const QString& name) const override {
        return name == kNextCode ? kNextCode : QAccessibleActionInterface::localizedActionName(name);
    }
    QString localizedActionDescription(const QString& name) const override {
        if (name == pressAction())
            return QStringLiteral("Copies the code");
        if (name == showMenuAction())
            return QStringLiteral("Opens the menu of the account");
        if (name == kNextCode)
            return QStringLiteral("Shows the next code");
        return {};
    }
    QStringList keyBindingsForAction(const QString& name) const override {
        if (name == pressAction())
            return {QStringLiteral("Return")};
        if (name == showMenuAction())
            return {QStringLiteral("Shift+F10")};
        return {};
    }
    void doAction(const QString& name) override {
        const int r = row();
        if (r < 0)
            return;
        CardSource& source = cardsModel(_view)->source();
        if (name == pressAction()) {
            source.cardClicked(r);
        } else if (name == kNextCode) {
            if (counterBased(r))
                source.nextClicked(r);
        } else if (name == showMenuAction()) {
            // The menu runs its own event loop until it closes: open it once the assistive tool has had its
            // answer, for the card of this account wherever it is by then.
            QTimer::singleShot(0, _view.data(), [view = _view, key = _key] {
                const int at = rowOf(view, key);
                if (at >= 0)
                    cardsModel(view)->source().menuRequested(at);
            });
        }
    }

    const QString& key() const { return _key; }

private:
    int row() const { return rowOf(_view, _key); }
    bool counterBased(int r) const {
        CardSource& source = cardsModel(_view)->source();
        return source.cardContent(r, source.frameTime()).counterBased;
    }

    QPointer<CardsView> _view;
    QString _key;
};

// The cards as a list of their accounts. A card's interface is made when it is first asked for and
// forgotten when its account leaves the list.
class CardsAccessible : public QAccessibleWidget {
public:
    explicit CardsAccessible(CardsView* view) : QAccessibleWidget(view, QAccessible::List) {}
    ~CardsAccessible() override {
        _unwatch();
        for (const QAccessible::Id id : std::as_const(_cards))
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override {
        const CardsModel* model = cardsModel(view());
        return model ? model->rowCount() : 0;
    }
    QAccessibleInterface* child(int index) const override {
        const CardsModel* model = cardsModel(view());
        if (!model || index < 0 || index >= model->rowCount())
            return nullptr;
        _watch(model);
        const QString key = keyAt(*model, index);
        if (const auto known = _cards.constFind(key); known != _cards.cend())
            if (QAccessibleInterface* card = QAccessible::accessibleInterface(*known))
                return card;
        auto* card = new CardAccessible(view(), key);
        _cards.insert(key, QAccessible::registerAccessibleInterface(card));
        return card;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto* card = dynamic_cast<const CardAccessible*>(child);
        return card && _cards.contains(card->key()) ? rowOf(view(), card->key()) : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint at = view()->viewport()->mapFromGlobal(QPoint(x, y));
        if (!view()->viewport()->rect().contains(at))
            return nullptr;
        const QModelIndex index = view()->indexAt(at);
        return index.isValid() ? child(index.row()) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        const CardsModel* model = cardsModel(view());
        if (!model || !view()->hasFocus())
            return nullptr;
        const int row = model->source().keyboardCard();
        return row >= 0 ? child(row) : nullptr;
    }

private:
    CardsView* view() const { return static_cast<CardsView*>(widget()); }

    // Cards are forgotten as their accounts leave the model; the model is watched from the first card made
    // (the interface can be asked for before the view has its model).
    void _watch(const CardsModel* model) const {
        if (_watched == model)
            return;
        _unwatch();
        _watched = model;
        const auto sweep = [self = const_cast<CardsAccessible*>(this)] { self->_forgetGone(); };
        _watching << QObject::connect(model, &QAbstractItemModel::modelReset, view(), sweep)
                  << QObject::connect(model, &QAbstractItemModel::rowsRemoved, view(), sweep)
                  << QObject::connect(model, &QAbstractItemModel::layoutChanged, view(), sweep);
    }
    void _unwatch() const {
        for (const QMetaObject::Connection& c : std::as_const(_watching))
            QObject::disconnect(c);
        _watching.clear();
        _watched = nullptr;
    }

    void _forgetGone() {
        QSet<QString> present;
        if (const CardsModel* model = cardsModel(view()))
            for (int row = 0, rows = model->rowCount(); row < rows; ++row)
                present.insert(keyAt(*model, row));
        for (auto it = _cards.begin(); it != _cards.end();) {
            if (present.contains(it.key())) {
                ++it;
            } else {
                QAccessible::deleteAccessibleInterface(it.value());
                it = _cards.erase(it);
            }
        }
    }

    mutable QHash<QString, QAccessible::Id> _cards; // by the account's id
    mutable QPointer<const CardsModel> _watched;
    mutable QList<QMetaObject::Connection> _watching;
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
    if (className == QLatin1StringView(CardsView::staticMetaObject.className()))
        return new CardsAccessible(static_cast<CardsView*>(object));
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
