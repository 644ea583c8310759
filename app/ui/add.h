#pragma once
// The add screen: a list of ways to bring an account in (a picture of its QR code, a pasted setup link, a
// typed setup key, Google Authenticator's export, a QR code shown on the screen), each ending in the account
// dialog before anything is saved. Ctrl+V pastes a picture or a link; a picture file can be dropped on it.

#include "core/account.h"
#include "core/clock.h"
#include "ui/icons.h"

#include <QAbstractButton>
#include <QImage>
#include <QWidget>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class QVBoxLayout;

namespace zendari {

class FileDialogs;
class ScreenGrab;
class TextClipboard;
class Vault;

// One entry of the list: an icon, a title and a line of explanation.
class AddRow : public QAbstractButton {
    Q_OBJECT

public:
    AddRow(const QString& icon, const QString& title, const QString& explanation, ColourSource iconColour,
           QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    bool _ring = false; // the focus ring shows only once the keyboard moved here
};

class AddScreen : public QWidget {
    Q_OBJECT

public:
    struct Services {
        std::shared_ptr<const Clock> clock;
        std::shared_ptr<FileDialogs> files;
        std::shared_ptr<TextClipboard> clipboard;
        std::shared_ptr<ScreenGrab> screens;
        QWidget* overlayHost = nullptr; // the window's root, where dialogs and snack messages go
        std::function<void()> close;    // takes this screen off the navigator
    };

    AddScreen(Vault& vault, Services services, QWidget* parent = nullptr);

    // Appends a row that runs `flow` when chosen (through the flow runner). `iconColour` defaults to the
    // accent colour.
    AddRow* addRow(const QString& icon, const QString& title, const QString& explanation,
                   const QString& objectName, std::function<QCoro::Task<>()> flow,
                   ColourSource iconColour = nullptr);

    // A setup link from outside the program: taken through the same confirmation as a pasted one, and a
    // malformed one answered with the same message.
    QCoro::Task<> openLink(QString link);

protected:
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QCoro::Task<> _scan();
    QCoro::Task<> _image();
    QCoro::Task<> _paste();
    QCoro::Task<> _fromGoogle();
    // Another app's export: Aegis, 2FAS, andOTP, or a text file of setup links.
    QCoro::Task<> _fromOtherApp();
    QCoro::Task<> _manual();
    QCoro::Task<> _fromScreen();
    // Ctrl+V: a picture on the clipboard is read like an opened one; otherwise the paste dialog.
    QCoro::Task<> _pasteShortcut();
    // A picture file, opened or dropped.
    QCoro::Task<> _fromPictureFile(QString path);
    QCoro::Task<> _fromPicture(QImage picture);
    QCoro::Task<> _fromText(QString text);
    QCoro::Task<> _confirmAndSave(AccountPtr account);
    void _say(const QString& text);
    void _run(QCoro::Task<> flow);
    void _close();

    Vault& _vault;
    Services _s;
    QVBoxLayout* _rows;
};

// Picture files for the open-file dialog, after what the image plug-ins installed here can read.
QString pictureFilter();

} // namespace zendari
