#pragma once
// File dialogs for tests: each call takes the next queued answer (none = the user cancelled) and records
// what it was asked.

#include "ui/file_dialogs.h"

#include <QList>
#include <QStringList>

namespace zendari {

class FakeFileDialogs : public FileDialogs {
public:
    QList<std::optional<QString>> answers; // consumed front first; an empty queue answers "cancelled"
    QStringList titles, proposedNames, filters;

    QCoro::Task<std::optional<QString>> openFile(QWidget*, QString title, QString filter) override {
        titles << title;
        filters << filter;
        co_return next();
    }

    QCoro::Task<std::optional<QString>> saveFile(QWidget*, QString title, QString proposedName,
                                                 QString filter) override {
        titles << title;
        proposedNames << proposedName;
        filters << filter;
        co_return next();
    }

    QCoro::Task<std::optional<QString>> chooseFolder(QWidget*, QString title, QString proposedFolder) override {
        titles << title;
        proposedNames << proposedFolder;
        co_return next();
    }

private:
    std::optional<QString> next() { return answers.isEmpty() ? std::nullopt : answers.takeFirst(); }
};

} // namespace zendari
