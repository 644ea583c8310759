#include "ui/notice_banner.h"

#include "ui/theme.h"
#include "ui/widgets.h"

#include <QAccessible>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>

namespace zendari {

using namespace Qt::StringLiterals;

namespace {
// From this width on (where the home screen too lays itself out wide) the buttons go beside the sentence:
// under it they left a whole row empty but for them.
constexpr int kButtonsBesideFrom = 760;
} // namespace

NoticeBanner::NoticeBanner(const QString& icon, ColourSource colour, QWidget* parent)
    : QFrame(parent), _colour(colour), _besideFrom(kButtonsBesideFrom) {
    setAccessibleName(u"Notice"_s);
    _grid = new QGridLayout(this);
    _grid->setContentsMargins(16, 10, 12, 8);
    _grid->setHorizontalSpacing(12);
    _grid->setVerticalSpacing(6);
    auto* iconView = new IconView(icon, 22, colour, this);
    iconView->setObjectName(u"noticeIcon"_s);
    _grid->addWidget(iconView, 0, 0, Qt::AlignTop);
    _text = new QLabel(this);
    _text->setObjectName(u"noticeText"_s);
    _text->setTextFormat(Qt::PlainText);
    _text->setWordWrap(true);
    _grid->addWidget(_text, 0, 1);
    _grid->setColumnStretch(1, 1);
    _buttonRow = new QWidget(this);
    _buttonRow->setObjectName(u"noticeButtons"_s);
    _buttons = new QHBoxLayout(_buttonRow);
    _buttons->setContentsMargins(0, 0, 0, 0);
    _buttons->setSpacing(8);
    _buttons->addStretch();
    _placeButtons();
}

void NoticeBanner::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    _placeButtons();
}

void NoticeBanner::_placeButtons() {
    const int beside = width() >= _besideFrom ? 1 : 0;
    if (beside == _buttonsBeside)
        return;
    _buttonsBeside = beside;
    _grid->removeWidget(_buttonRow);
    if (beside)
        _grid->addWidget(_buttonRow, 0, 2, Qt::AlignVCenter);
    else
        _grid->addWidget(_buttonRow, 1, 1);
}

void NoticeBanner::setButtonsBesideFrom(int width) {
    _besideFrom = width;
    _placeButtons();
}

void NoticeBanner::setText(const QString& text) {
    if (_text->text() == text)
        return;
    _text->setText(text);
    setAccessibleDescription(text);
    // A screen reader says it when it changes on screen, as it would an alert; showEvent covers its coming up.
    if (isVisible())
        _announce();
}

void NoticeBanner::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    // Coming up, not the window coming back from the taskbar with the notice already on it.
    if (!event->spontaneous() && !_text->text().isEmpty())
        _announce();
}

void NoticeBanner::_announce() {
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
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
