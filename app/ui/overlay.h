#pragma once
// Dialogs drawn inside the window as modal overlays: a barrier over the content and a panel in the middle.
// A click on the barrier closes the dialog unless it says otherwise; Escape does the same.

#include "core/async_event.h"

#include <QFrame>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace zendari {

class OverlayDialog : public QWidget {
    Q_OBJECT

public:
    enum class ButtonKind { text, outlined, filled, danger };

    // Covers `host` (the window's root) until closed.
    OverlayDialog(QWidget* host, const QString& title, bool barrierDismissible = true);

    QVBoxLayout* body() const { return _body; }
    QLabel* addText(const QString& text, const QString& objectName = {});
    // Buttons close the dialog with their index, in the order added. A filled button becomes the default.
    QPushButton* addButton(const QString& text, ButtonKind kind, const QString& objectName = {});
    // What Enter presses when the keyboard is not on a button (in a text field, say); none to make Enter
    // do nothing there. Enter on a focused button presses that button. A destructive button is never the
    // default, so a stray Enter can't erase anything.
    void setDefaultButton(QPushButton* button);
    QPushButton* defaultButton() const;
    // Enter in this multi-line field presses the default button, as it does from a one-line field; the
    // field's lines wrap on their own (for a long link, say) and Shift+Enter still starts a new one.
    void submitOnEnter(QWidget* field);
    // What has the keyboard when the dialog opens; unless set, the default button, else the first button.
    void setInitialFocus(QWidget* widget) { _initialFocus = widget; }
    // A button that leaves the dialog open: the caller decides, and closes it with finish().
    QPushButton* addActionButton(const QString& text, ButtonKind kind, const QString& objectName = {});
    // Closes the dialog with this result.
    void finish(int result) { _finish(result); }

    // Ends the wait of exec(), as dismissed, when the dialog goes with its window.
    ~OverlayDialog() override;

    // Shows the dialog and waits: the index of the pressed button, or none when it was dismissed, closed
    // by the program or deleted. The dialog deletes itself afterwards.
    QCoro::Task<std::optional<int>> exec();
    // Closes it as if dismissed.
    void dismiss();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // Tab and Shift+Tab cycle through the dialog's own controls: the screen under the barrier is out of
    // reach while the dialog is open.
    bool focusNextPrevChild(bool next) override;

private:
    void _finish(std::optional<int> result);

    QFrame* _panel;
    QVBoxLayout* _body;
    QWidget* _buttonRow;
    int _buttons = 0;
    QPointer<QWidget> _initialFocus;
    QPointer<QWidget> _returnFocus; // what had the keyboard when the dialog opened
    QPointer<QPushButton> _defaultButton;
    bool _barrierDismissible;
    bool _closing = false; // once closing, the focus may leave for the screen below
    // Outlives the dialog, so that a wait still running when the dialog is deleted can end.
    struct Outcome {
        AsyncEvent done;
        std::optional<int> result;
    };
    std::shared_ptr<Outcome> _outcome = std::make_shared<Outcome>();
};

// Asks before something that can't be undone: "Cancel" and a button in the error colour. True only for that
// button; Cancel, a click beside the dialog and Escape all count as no.
QCoro::Task<bool> confirmDestructive(QWidget* host, QString objectName, QString title, QString text,
                                     QString confirmCaption, QString confirmObjectName);

// A modal busy overlay without a cancel button, for slow work the user waits for: a spinning indicator with
// the text to its right. Neither a click beside it nor a key closes it; it keeps the keyboard from the
// screen below until it is deleted.
class BusyOverlay : public QWidget {
    Q_OBJECT

public:
    BusyOverlay(QWidget* host, const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool) override { return false; }
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;
};

// An indeterminate progress indicator: an arc turning round while it is shown.
class Spinner : public QWidget {
    Q_OBJECT

public:
    explicit Spinner(int size, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
    void timerEvent(QTimerEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    int _angle = 0;
    int _timer = 0;
};

// A short message at the bottom of the window, replacing the one shown.
void showSnack(QWidget* host, const QString& text, int milliseconds = 4000);

} // namespace zendari
