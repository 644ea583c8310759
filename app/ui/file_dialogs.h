#pragma once
// The platform's open-file and save-file dialogs, behind an interface so flows can be tested with a fake.

#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // The chosen file's path, or none when the user cancelled. `filter` is Qt's filter text
    // ("Backups (*.zendariauth);;All files (*)"); empty means all files.
    virtual QCoro::Task<std::optional<QString>> openFile(QWidget* parent, QString title, QString filter) = 0;
    // `proposedName` is the file name offered in the user's documents folder.
    virtual QCoro::Task<std::optional<QString>> saveFile(QWidget* parent, QString title, QString proposedName,
                                                         QString filter) = 0;
};

// The platform's own dialogs (the desktop portal's where there is one).
std::shared_ptr<FileDialogs> platformFileDialogs();
