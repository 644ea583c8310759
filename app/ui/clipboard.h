#pragma once
// Copying one-time codes: the code goes on the clipboard, and 30 seconds later the clipboard is emptied,
// but only if it still holds that code, so nothing the user copied since is lost.

#include <QImage>
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QMimeData;
class QTimer;

namespace zendari {

// A code as it goes on the clipboard: the plain text that pastes everywhere, and the markers that ask
// clipboard managers, the system's clipboard history and its cloud clipboard not to keep it. Every code the
// program copies is built here.
QMimeData* secretMimeData(const QString& text);

// The system clipboard as plain text.
class TextClipboard {
public:
    virtual ~TextClipboard() = default;
    virtual QCoro::Task<> write(QString text) = 0;
    virtual QCoro::Task<std::optional<QString>> read() = 0;
    // A picture on the clipboard (what a screenshot tool usually leaves there), or none.
    virtual QCoro::Task<std::optional<QImage>> readPicture() { co_return std::nullopt; }
};

// The clipboard through Qt.
class SystemClipboard : public TextClipboard {
public:
    QCoro::Task<> write(QString text) override;
    QCoro::Task<std::optional<QString>> read() override;
    QCoro::Task<std::optional<QImage>> readPicture() override;
};

// The one clearing timer of the program: each copy replaces the pending clearing.
class CodeCopier : public QObject {
    Q_OBJECT

public:
    explicit CodeCopier(std::shared_ptr<TextClipboard> clipboard,
                        std::chrono::milliseconds clearAfter = std::chrono::seconds(30),
                        QObject* parent = nullptr);

    // Completes when the clipboard holds the code and its clearing is armed. A failed write leaves the
    // earlier clearing armed and reaches the caller.
    QCoro::Task<> copyCode(QString code);

    bool clearingPending() const;

private:
    friend class CodeCopierTestPeer;

    // Runs the pending clearing now, as if its time had come; for tests, which don't wait 30 seconds.
    QCoro::Task<> _fireNow();
    QCoro::Task<> _clearIfStillThere(QString code);

    std::shared_ptr<TextClipboard> _clipboard;
    std::chrono::milliseconds _clearAfter;
    QTimer* _pending = nullptr;
    QString _remembered;
};

} // namespace zendari
