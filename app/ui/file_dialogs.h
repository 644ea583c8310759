#pragma once
// The platform's open-file and save-file dialogs, behind an interface so flows can be tested with a fake.

#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;

namespace zendari {

// Where file dialogs open: the user's documents folder the first time, then the folder of the last file
// chosen (while the program runs).
class FolderMemory {
public:
    QString startFolder() const;
    void remember(const QString& chosenFile);

private:
    QString _last;
};

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // The chosen file's path, or none when the user cancelled. `filter` is Qt's filter text
    // ("Backups (*.zendariauth);;All files (*)"); empty means all files.
    virtual QCoro::Task<std::optional<QString>> openFile(QWidget* parent, QString title, QString filter) = 0;
    // `proposedName` is the file name offered, in the folder last used.
    virtual QCoro::Task<std::optional<QString>> saveFile(QWidget* parent, QString title, QString proposedName,
                                                         QString filter) = 0;
    // The chosen folder, or none when the user cancelled; the dialog opens on `proposedFolder`.
    virtual QCoro::Task<std::optional<QString>> chooseFolder(QWidget* parent, QString title,
                                                             QString proposedFolder) = 0;
};

// The platform's own dialogs (the desktop portal's where there is one).
std::shared_ptr<FileDialogs> platformFileDialogs();

} // namespace zendari
