#include "ui/top_bar.h"

#include "ui/icons.h"
#include "ui/theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace zendari {

using namespace Qt::StringLiterals;

QWidget* makeTopBar(const QString& title, const QString& titleObjectName, std::function<void()> back,
                    QWidget* parent) {
    auto* bar = new QWidget(parent);
    bar->setObjectName(u"appBar"_s);
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setFixedHeight(60);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(8, 0, 16, 0);
    layout->setSpacing(8);
    auto* arrow = new QToolButton(bar);
    arrow->setObjectName(u"backButton"_s);
    arrow->setAccessibleName(u"Back"_s);
    arrow->setToolTip(u"Back"_s);
    arrow->setIcon(themedIcon(u"arrow_back"_s, &Palette::text));
    arrow->setIconSize(QSize(24, 24));
    arrow->setAutoRaise(true);
    arrow->setFixedSize(40, 40);
    QObject::connect(arrow, &QToolButton::clicked, bar, [back] {
        if (back)
            back();
    });
    // Escape and the platform's "back" keys (Alt+Left) do what the arrow does, wherever the keyboard is on
    // the screen. A dialog is drawn over the window's root, outside the screen, so there Escape still only
    // closes the dialog.
    if (parent) {
        QList<QKeySequence> keys{QKeySequence(Qt::Key_Escape)};
        keys << QKeySequence::keyBindings(QKeySequence::Back);
        if (!keys.contains(QKeySequence(Qt::ALT | Qt::Key_Left)))
            keys << QKeySequence(Qt::ALT | Qt::Key_Left);
        for (const QKeySequence& key : std::as_const(keys)) {
            auto* shortcut = new QShortcut(key, parent);
            shortcut->setContext(Qt::WidgetWithChildrenShortcut);
            QObject::connect(shortcut, &QShortcut::activated, bar, [back] {
                if (back)
                    back();
            });
        }
    }
    auto* label = new QLabel(title, bar);
    label->setObjectName(titleObjectName);
    QFont f = label->font();
    f.setPixelSize(20);
    f.setWeight(QFont::DemiBold);
    label->setFont(f);
    layout->addWidget(arrow);
    layout->addWidget(label, 1);
    return bar;
}

QScrollArea* makePageScroll(QWidget* parent, const QString& objectName) {
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(objectName);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // A stop of its own had no name and no ring: Tab seemed to go nowhere. Page Up and Down still reach it
    // from the control the keyboard is on.
    scroll->setFocusPolicy(Qt::NoFocus);
    // The area scrolls to a control that Tab reaches from inside it, not to one the keyboard comes to from
    // outside or back to from a dialog: follow the keyboard whichever way it came. Not a press of the mouse,
    // which would move the control away from under it before the button is let go.
    QObject::connect(qApp, &QApplication::focusChanged, scroll, [scroll](QWidget*, QWidget* now) {
        if (now && QApplication::mouseButtons() == Qt::NoButton && scroll->widget() &&
            scroll->widget()->isAncestorOf(now))
            scroll->ensureWidgetVisible(now);
    });
    return scroll;
}

QVBoxLayout* makeScreenColumn(QWidget* screen, const QString& title, const QString& name,
                              std::function<void()> back, QMargins pageMargins, int maxWidth) {
    auto* outer = new QVBoxLayout(screen);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(makeTopBar(title, name + QStringLiteral("Title"), std::move(back), screen));

    auto* scroll = makePageScroll(screen, name + QStringLiteral("Scroll"));
    outer->addWidget(scroll, 1);

    // The column is centred with stretch on both sides; its content is aligned left.
    auto* page = new QWidget(scroll);
    page->setObjectName(name + QStringLiteral("Page"));
    auto* centre = new QHBoxLayout(page);
    centre->setContentsMargins(pageMargins);
    auto* columnWidget = new QWidget(page);
    columnWidget->setMaximumWidth(maxWidth);
    centre->addStretch();
    centre->addWidget(columnWidget, 100);
    centre->addStretch();
    auto* column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    scroll->setWidget(page);
    return column;
}

} // namespace zendari
