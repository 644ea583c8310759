#include "file_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

namespace {

class PlatformFileDialogs : public FileDialogs {
public:
    QCoro::Task<std::optional<QString>> openFile(QWidget* parent, QString title, QString filter) override {
        const QString path = QFileDialog::getOpenFileName(parent, title, QString(), filter);
        co_return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
    }

    QCoro::Task<std::optional<QString>> saveFile(QWidget* parent, QString title, QString proposedName,
                                                 QString filter) override {
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        const QString path =
            QFileDialog::getSaveFileName(parent, title, QDir(documents).filePath(proposedName), filter);
        co_return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
    }
};

} // namespace

std::shared_ptr<FileDialogs> platformFileDialogs() {
    return std::make_shared<PlatformFileDialogs>();
}
