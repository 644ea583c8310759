#include "ui/notice_banner.h"

#include "ui/theme.h"
#include "ui/widgets.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace zendari {

using namespace Qt::StringLiterals;

NoticeBanner::NoticeBanner(const QString& icon, ColourSource colour, QWidget* parent)
    : QFrame(parent), _colour(colour) {
    setAccessibleName(u"Notice"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 10, 12, 8);
    column->setSpacing(6);
    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    auto* iconView = new IconView(icon, 22, colour, this);
    iconView->setObjectName(u"noticeIcon"_s);
    top->addWidget(iconView, 0, Qt::AlignTop);
    _text = new QLabel(this);
    _text->setObjectName(u"noticeText"_s);
    _text->setTextFormat(Qt::PlainText);
    _text->setWordWrap(true);
    top->addWidget(_text, 1);
    column->addLayout(top);
    _buttons = new QHBoxLayout;
    _buttons->setSpacing(8);
    _buttons->addStretch();
    column->addLayout(_buttons);
}

void NoticeBanner::setText(const QString& text) {
    if (_text->text() == text)
        return;
    _text->setText(text);
    setAccessibleDescription(text);
    // A screen reader says it when it comes up or changes, as it would an alert.
    if (isVisible()) {
        QAccessibleEvent event(this, QAccessible::Alert);
        QAccessible::updateAccessibility(&event);
    }
}

QString NoticeBanner::text() const {
    return _text->text();
}

QPushButton* NoticeBanner::addButton(const QString& caption, const char* kind, const QString& objectName) {
    QPushButton* b = makeButton(caption, kind, objectName, this);
    _buttons->addWidget(b);
    return b;
}

void NoticeBanner::paintEvent(QPaintEvent*) {
    // The panel colour with a line of the notice's colour along its foot, read when painted so that a theme
    // change recolours it.
    QPainter p(this);
    p.fillRect(rect(), Palette::panel());
    QColor tint = _colour();
    tint.setAlphaF(0.12);
    p.fillRect(rect(), tint);
    p.fillRect(QRect(0, height() - 2, width(), 2), _colour());
}

} // namespace zendari
