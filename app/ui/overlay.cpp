#include "ui/overlay.h"

#include "ui/theme.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace zendari {

namespace {

// Keeps an overlay covering its host as the host is resized.
void coverHost(QWidget* overlay, QWidget* host) {
    overlay->setGeometry(host->rect());
    host->installEventFilter(overlay);
}

} // namespace

OverlayDialog::OverlayDialog(QWidget* host, const QString& title, bool barrierDismissible)
    : QWidget(host), _barrierDismissible(barrierDismissible) {
    setObjectName(QStringLiteral("overlay"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFocusPolicy(Qt::StrongFocus);
    coverHost(this, host);

    _panel = new QFrame(this);
    _panel->setObjectName(QStringLiteral("dialog"));
    _panel->setMaximumWidth(440);
    _panel->setAccessibleName(title);
    auto* outer = new QVBoxLayout(this);
    outer->addStretch();
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(_panel, 1);
    row->addStretch();
    outer->addLayout(row);
    outer->addStretch();
    outer->setContentsMargins(24, 24, 24, 24);

    auto* panelLayout = new QVBoxLayout(_panel);
    panelLayout->setContentsMargins(24, 20, 24, 16);
    panelLayout->setSpacing(12);
    auto* titleLabel = new QLabel(title, _panel);
    titleLabel->setObjectName(QStringLiteral("dialogTitle"));
    titleLabel->setWordWrap(true);
    QFont f = titleLabel->font();
    f.setPointSizeF(f.pointSizeF() * 1.35);
    titleLabel->setFont(f);
    panelLayout->addWidget(titleLabel);
    _body = new QVBoxLayout;
    _body->setSpacing(10);
    panelLayout->addLayout(_body);
    _buttonRow = new QWidget(_panel);
    auto* buttons = new QHBoxLayout(_buttonRow);
    buttons->setContentsMargins(0, 8, 0, 0);
    buttons->addStretch();
    panelLayout->addWidget(_buttonRow);
}

QLabel* OverlayDialog::addText(const QString& text, const QString& objectName) {
    auto* label = new QLabel(text, _panel);
    label->setWordWrap(true);
    label->setObjectName(objectName);
    _body->addWidget(label);
    return label;
}

QPushButton* OverlayDialog::addButton(const QString& text, ButtonKind kind, const QString& objectName) {
    auto* button = new QPushButton(text, _buttonRow);
    button->setObjectName(objectName);
    button->setAccessibleName(text);
    button->setProperty("kind", QString::fromLatin1(kind == ButtonKind::text       ? "text"
                                                    : kind == ButtonKind::outlined ? "outlined"
                                                                                   : "filled"));
    if (kind == ButtonKind::danger)
        button->setProperty("danger", true);
    if (kind == ButtonKind::filled)
        _defaultButton = button;
    const int index = _buttons++;
    connect(button, &QPushButton::clicked, this, [this, index] { _finish(index); });
    _buttonRow->layout()->addWidget(button);
    return button;
}

void OverlayDialog::setDefaultButton(QPushButton* button) {
    _defaultButton = button;
}

QPushButton* OverlayDialog::defaultButton() const {
    return _defaultButton;
}

QPushButton* OverlayDialog::addActionButton(const QString& text, ButtonKind kind, const QString& objectName) {
    QPushButton* button = addButton(text, kind, objectName);
    button->disconnect(this);
    return button;
}

QCoro::Task<std::optional<int>> OverlayDialog::exec() {
    const QPointer<OverlayDialog> self(this);
    _returnFocus = window()->focusWidget();
    show();
    raise();
    setFocus();
    // Enter at once presses the default button, so it has the keyboard; a dialog without one (a
    // destructive confirmation) starts on its first button, Cancel.
    if (_initialFocus)
        _initialFocus->setFocus();
    else if (_defaultButton)
        _defaultButton->setFocus();
    else if (auto* first = _buttonRow->findChild<QPushButton*>())
        first->setFocus();
    // Nothing of the dialog is touched after the wait: it may be gone.
    const std::shared_ptr<Outcome> outcome = _outcome;
    co_await outcome->done;
    const std::optional<int> result = outcome->result;
    if (self)
        self->deleteLater();
    co_return result;
}

void OverlayDialog::dismiss() {
    _finish(std::nullopt);
}

void OverlayDialog::_finish(std::optional<int> result) {
    if (_outcome->done.isSet())
        return;
    _outcome->result = result;
    _closing = true;
    QWidget* focus = window()->focusWidget();
    const bool hadFocus = focus == this || isAncestorOf(focus);
    hide();
    // The keyboard goes back to where it was before the dialog (the cards, say), not to whatever comes next
    // in the chain.
    if (hadFocus && _returnFocus && _returnFocus->isVisible() && _returnFocus->isEnabled())
        _returnFocus->setFocus(Qt::OtherFocusReason);
    _outcome->done.set();
}

OverlayDialog::~OverlayDialog() {
    _outcome->done.set();
}

void OverlayDialog::mousePressEvent(QMouseEvent* event) {
    // A click beside the panel is a click on the barrier.
    if (_barrierDismissible && !_panel->geometry().contains(event->position().toPoint()))
        dismiss();
}

void OverlayDialog::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const bool plain = !(event->modifiers() & ~Qt::KeypadModifier);
    if (event->key() == Qt::Key_Escape && _barrierDismissible) {
        dismiss();
    } else if (enter && plain) {
        // Buttons and text fields pass Enter on to here. The button with the keyboard is the one pressed;
        // from anywhere else, the default.
        auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
        QPushButton* target = focused && isAncestorOf(focused) ? focused : _defaultButton.data();
        if (target && target->isVisible() && target->isEnabled())
            target->click();
    } else {
        QWidget::keyPressEvent(event);
    }
}

void OverlayDialog::submitOnEnter(QWidget* field) {
    field->setProperty("submitOnEnter", true);
    field->installEventFilter(this);
}

bool OverlayDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    if (event->type() == QEvent::KeyPress && watched->property("submitOnEnter").toBool()) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter && !(key->modifiers() & ~Qt::KeypadModifier)) {
            if (_defaultButton && _defaultButton->isVisible() && _defaultButton->isEnabled())
                _defaultButton->click();
            return true;
        }
    }
    return false;
}

void OverlayDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Palette::scrim());
}

BusyOverlay::BusyOverlay(QWidget* host, const QString& text) : QWidget(host) {
    setObjectName(QStringLiteral("busy"));
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(text);
    coverHost(this, host);
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("dialog"));
    auto* inner = new QHBoxLayout(panel);
    inner->setContentsMargins(24, 20, 28, 20);
    inner->setSpacing(18);
    inner->addWidget(new Spinner(28, panel));
    auto* label = new QLabel(text, panel);
    label->setObjectName(QStringLiteral("busyText"));
    inner->addWidget(label);
    layout->addWidget(panel, 0, Qt::AlignHCenter);
    layout->addStretch();
    show();
    raise();
    setFocus();
}

void BusyOverlay::keyPressEvent(QKeyEvent* event) {
    event->accept(); // Escape included: there is nothing to cancel
}

bool BusyOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return false;
}

void BusyOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Palette::scrim());
}

Spinner::Spinner(int size, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("spinner"));
    setFixedSize(size, size);
    setAccessibleName(QStringLiteral("Working"));
}

void Spinner::showEvent(QShowEvent*) {
    if (!_timer)
        _timer = startTimer(16);
}

void Spinner::hideEvent(QHideEvent*) {
    // The Gate keeps its loading page for good: a hidden spinner must not wake the program 60 times a
    // second.
    if (_timer)
        killTimer(std::exchange(_timer, 0));
}

void Spinner::timerEvent(QTimerEvent*) {
    _angle = (_angle + 8) % 360;
    update();
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = width() / 9.0;
    const QRectF r = QRectF(rect()).adjusted(w, w, -w, -w);
    QColor track = Palette::line();
    p.setPen(QPen(track, w));
    p.drawEllipse(r);
    p.setPen(QPen(Palette::accent(), w, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(r, -_angle * 16, 100 * 16);
}

bool OverlayDialog::focusNextPrevChild(bool next) {
    if (_closing)
        return QWidget::focusNextPrevChild(next);
    QWidget* start = QApplication::focusWidget();
    if (!start || !isAncestorOf(start))
        start = this;
    QWidget* w = start;
    // The focus chain is a ring over the whole window; walk it until a control of this dialog comes up.
    for (int steps = 0; steps < 100000; ++steps) {
        w = next ? w->nextInFocusChain() : w->previousInFocusChain();
        if (w == start)
            break;
        // The overlay itself takes the focus only to hold it; it is not a stop for Tab.
        if (w != this && isAncestorOf(w) && w->isVisible() && w->isEnabled() &&
            (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return true; // nothing else to go to: the focus stays in the dialog
}

namespace {

// A snack message at the bottom of its host, centred, but never over the control that has the keyboard
// (nor its focus ring) or over a floating button: it rises above them, and moves again when the keyboard
// moves or the window changes size while it shows.
class Snack : public QFrame {
public:
    Snack(QWidget* host, const QString& text) : QFrame(host), _host(host) {
        setObjectName(QStringLiteral("snack"));
        auto* layout = new QHBoxLayout(this);
        auto* label = new QLabel(text, this);
        label->setWordWrap(true);
        label->setAccessibleName(text);
        layout->addWidget(label);
        host->installEventFilter(this);
        // Later, from the event loop: the focus also moves while widgets are being deleted.
        connect(qApp, &QApplication::focusChanged, this, [this] {
            QMetaObject::invokeMethod(
                this, [this] { place(); }, Qt::QueuedConnection);
        });
    }

    void place() {
        const int width = std::min(_host->width() - 32, 560);
        setFixedWidth(width);
        adjustSize();
        QRect r((_host->width() - width) / 2, _host->height() - height() - 16, width, height());
        const auto inHost = [this](const QWidget* w) {
            return QRect(w->mapTo(_host, QPoint(0, 0)), w->size());
        };
        QList<QRect> keepClear;
        // The keyboard's control; not a whole list or page that happens to hold it.
        const QWidget* focused = QApplication::focusWidget();
        if (focused && !isAncestorOf(focused) && _host->isAncestorOf(focused) && focused->isVisible() &&
            focused->height() <= _host->height() / 3)
            keepClear << inHost(focused);
        for (const QWidget* w : _host->findChildren<QWidget*>())
            if (w->property("floating").toBool() && w->isVisible())
                keepClear << inHost(w);
        const int margin = FocusRing::kGap + FocusRing::kWidth + 8;
        for (bool moved = true; moved;) {
            moved = false;
            for (const QRect& c : std::as_const(keepClear)) {
                const QRect k = c.adjusted(-margin, -margin, margin, margin);
                if (r.intersects(k) && r.top() > 16) {
                    r.moveBottom(k.top() - 1);
                    moved = true;
                }
            }
        }
        r.moveTop(std::max(r.top(), 16));
        setGeometry(r);
        raise();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == _host && event->type() == QEvent::Resize)
            place();
        return false;
    }

private:
    QWidget* _host;
};

} // namespace

void showSnack(QWidget* host, const QString& text, int milliseconds) {
    for (QFrame* old : host->findChildren<QFrame*>(QStringLiteral("snack"), Qt::FindDirectChildrenOnly))
        old->deleteLater();
    auto* snack = new Snack(host, text);
    snack->place();
    snack->show();
    QTimer::singleShot(milliseconds, snack, &QObject::deleteLater);
}

QCoro::Task<bool> confirmDestructive(QWidget* host, QString objectName, QString title, QString text,
                                     QString confirmCaption, QString confirmObjectName) {
    auto* dialog = new OverlayDialog(host, title);
    dialog->setObjectName(objectName);
    dialog->addText(text);
    dialog->addButton(QStringLiteral("Cancel"), OverlayDialog::ButtonKind::text,
                      QStringLiteral("cancelButton"));
    dialog->addButton(confirmCaption, OverlayDialog::ButtonKind::danger, confirmObjectName);
    const std::optional<int> answer = co_await dialog->exec();
    co_return answer == 1;
}

} // namespace zendari
