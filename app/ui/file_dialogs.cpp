#include "file_dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QWidget>

namespace zendari {

QString FolderMemory::startFolder() const {
    if (!_last.isEmpty() && QFileInfo(_last).isDir())
        return _last;
    // A folder that doesn't exist would be read as a file name by the dialog.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

void FolderMemory::remember(const QString& chosenFile) {
    _last = QFileInfo(chosenFile).absolutePath();
}

namespace {

// The keyboard goes back where it was when the dialog opened (the row that opened it), not to whatever
// takes it first when the window is activated again.
class FocusKeeper {
public:
    FocusKeeper() : _focus(QApplication::focusWidget()) {}
    ~FocusKeeper() {
        if (_focus && _focus->isVisible() && _focus->isEnabled())
            _focus->setFocus(Qt::OtherFocusReason);
    }

private:
    QPointer<QWidget> _focus;
};

class PlatformFileDialogs : public FileDialogs {
public:
    QCoro::Task<std::optional<QString>> openFile(QWidget* parent, QString title, QString filter) override {
        QString path;
        {
            const FocusKeeper keep;
            path = QFileDialog::getOpenFileName(parent, title, _folders.startFolder(), filter);
        }
        if (path.isEmpty())
            co_return std::nullopt;
        _folders.remember(path);
        co_return path;
    }

    QCoro::Task<std::optional<QString>> saveFile(QWidget* parent, QString title, QString proposedName,
                                                 QString filter) override {
        QString path;
        {
            const FocusKeeper keep;
            path = QFileDialog::getSaveFileName(parent, title,
                                                QDir(_folders.startFolder()).filePath(proposedName), filter);
        }
        if (path.isEmpty())
            co_return std::nullopt;
        _folders.remember(path);
        co_return path;
    }

    QCoro::Task<std::optional<QString>> chooseFolder(QWidget* parent, QString title,
                                                     QString proposedFolder) override {
        QString path;
        {
            const FocusKeeper keep;
            path = QFileDialog::getExistingDirectory(parent, title, proposedFolder);
        }
        if (path.isEmpty())
            co_return std::nullopt;
        co_return path;
    }

private:
    FolderMemory _folders; // one for both kinds: a backup saved somewhere is looked for there again
};

} // namespace

std::shared_ptr<FileDialogs> platformFileDialogs() {
    return std::make_shared<PlatformFileDialogs>();
}

} // namespace zendari
