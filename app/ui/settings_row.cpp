/*
 * Builds a settings row: an icon, a title above a subtitle in the stretching middle, and an empty
 * layout at the right end for further controls. The labels and the icon are child widgets that
 * paint themselves, so the row's own painting adds only the hover fill and the focus ring. The
 * clickable flag, fixed at construction, decides whether the row takes focus, shows the hand
 * cursor, paints those two marks and answers Enter.
 */
#include "ui/settings_row.h"

#include "ui/accessibility.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace zendari {

using namespace Qt::StringLiterals;

SettingsRow::SettingsRow(const QString& icon, QColor (*iconColour)(), const QString& title,
                         const QString& subtitle, bool clickable, QWidget* parent)
    : QAbstractButton(parent), _clickable(clickable) {
    installAccessibleInterfaces();
    // Title and subtitle are copied here once; changing a label's text later does not alter the
    // button's text or its accessible name and description.
    setText(title);
    setAccessibleName(title);
    setAccessibleDescription(subtitle);
    setFocusPolicy(clickable ? Qt::StrongFocus : Qt::NoFocus);
    if (clickable)
        setCursor(Qt::PointingHandCursor);
    else
        setAttribute(Qt::WA_TransparentForMouseEvents, false);
    // Repaints the row as the pointer enters and leaves, which paintEvent needs because it reads
    // underMouse().
    setAttribute(Qt::WA_Hover);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(14);
    _icon = new IconView(icon, 22, iconColour, this);
    _icon->setObjectName(u"rowIcon"_s);
    layout->addWidget(_icon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    _title = new QLabel(title, this);
    _title->setObjectName(u"rowTitle"_s);
    _title->setTextFormat(Qt::PlainText);
    _title->setWordWrap(true); // and so the row's height always follows its width
    QFont tf = _title->font();
    tf.setPixelSize(15);
    tf.setWeight(QFont::DemiBold);
    _title->setFont(tf);
    _subtitle = new QLabel(subtitle, this);
    _subtitle->setObjectName(u"rowSubtitle"_s);
    _subtitle->setProperty("role", u"muted"_s);
    _subtitle->setTextFormat(Qt::PlainText);
    _subtitle->setWordWrap(true);
    QFont sf = _subtitle->font();
    sf.setPixelSize(13);
    _subtitle->setFont(sf);
    texts->addWidget(_title);
    texts->addWidget(_subtitle);
    layout->addLayout(texts, 1);
    _trailing = new QHBoxLayout;
    layout->addLayout(_trailing);
    // The labels must not take the clicks meant for the row.
    for (QLabel* l : {_title, _subtitle})
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
    _icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (!clickable)
        setEnabled(true);
}

void SettingsRow::paintEvent(QPaintEvent*) {
    if (!_clickable)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset leaves room for the focus ring, whose pen of 2 reaches 1 beyond this rectangle.
    const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
    if (isDown() || underMouse()) {
        QColor hover = Palette::line();
        hover.setAlphaF(0.5);
        p.setPen(Qt::NoPen);
        p.setBrush(hover);
        p.drawRoundedRect(r, 6, 6);
    }
    if (hasFocus()) {
        p.setPen(QPen(Palette::accent(), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r, 6, 6);
    }
}

void SettingsRow::keyPressEvent(QKeyEvent* event) {
    // Enter chooses a row as Space does.
    if (_clickable && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // This gives the same signals as a mouse click, and returning keeps the key from going on
        // to the parent.
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

} // namespace zendari
