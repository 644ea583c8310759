#include "ui/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>

namespace zendari {

using namespace Qt::StringLiterals;

QMimeData* secretMimeData(const QString& text) {
    auto* data = new QMimeData;
    data->setText(text);
#ifdef Q_OS_WIN
    // Registered clipboard formats that Windows reads: the first keeps clipboard monitors away, the two
    // DWORDs of 0 keep the code out of the clipboard history (Win+V) and off the cloud clipboard. Qt hands
    // a format named this way to the system under its own name.
    const QByteArray dwordZero(4, '\0');
    data->setData(u"application/x-qt-windows-mime;value=\"ExcludeClipboardContentFromMonitorProcessing\""_s,
                  dwordZero);
    data->setData(u"application/x-qt-windows-mime;value=\"CanIncludeInClipboardHistory\""_s, dwordZero);
    data->setData(u"application/x-qt-windows-mime;value=\"CanUploadToCloudClipboard\""_s, dwordZero);
#else
    // What KDE's Klipper and the clipboard managers that follow it take as "a password: don't keep it".
    data->setData(u"x-kde-passwordManagerHint"_s, QByteArrayLiteral("secret"));
#endif
    return data;
}

QCoro::Task<> SystemClipboard::write(QString text) {
    // The clearing writes the empty text through here too; it carries the markers as well, so that no
    // history keeps an empty entry in the code's place.
    QGuiApplication::clipboard()->setMimeData(secretMimeData(text));
    co_return;
}

QCoro::Task<std::optional<QString>> SystemClipboard::read() {
    const QString text = QGuiApplication::clipboard()->text();
    co_return text.isNull() ? std::nullopt : std::optional(text);
}

QCoro::Task<std::optional<QImage>> SystemClipboard::readPicture() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasImage())
        co_return std::nullopt;
    const QImage picture = qvariant_cast<QImage>(data->imageData());
    co_return picture.isNull() ? std::nullopt : std::optional(picture);
}

CodeCopier::CodeCopier(std::shared_ptr<TextClipboard> clipboard, std::chrono::milliseconds clearAfter,
                       QObject* parent)
    : QObject(parent), _clipboard(std::move(clipboard)), _clearAfter(clearAfter) {}

bool CodeCopier::clearingPending() const {
    return _pending && _pending->isActive();
}

QCoro::Task<> CodeCopier::copyCode(QString code) {
    co_await _clipboard->write(code);
    delete _pending; // a later copy replaces the pending clearing
    _remembered = code;
    _pending = new QTimer(this);
    _pending->setSingleShot(true);
    connect(_pending, &QTimer::timeout, this, [this, code] { _clearIfStillThere(code); });
    _pending->start(_clearAfter);
}

QCoro::Task<> CodeCopier::_fireNow() {
    if (!clearingPending())
        co_return;
    _pending->stop();
    co_await _clearIfStillThere(_remembered);
}

QCoro::Task<> CodeCopier::_clearIfStillThere(QString code) {
    try {
        const std::optional<QString> now = co_await _clipboard->read();
        if (now && *now == code)
            co_await _clipboard->write(QString());
    } catch (...) {
        // The user is not told: the code simply stays.
    }
}

} // namespace zendari
