#pragma once
// The clipboard in memory: text and, optionally, a picture, as a screenshot tool leaves one; with switches
// to make it fail like a busy system clipboard.

#include "ui/clipboard.h"

#include <QStringList>
#include <stdexcept>

namespace zendari {

class MemoryClipboard : public TextClipboard {
public:
    QCoro::Task<> write(QString text) override {
        if (failWrites)
            throw std::runtime_error("the clipboard is busy");
        writes << text;
        content = text;
        co_return;
    }
    QCoro::Task<std::optional<QString>> read() override {
        if (failReads)
            throw std::runtime_error("the clipboard is busy");
        // A copy: GCC 12 moves from a member named in co_return.
        std::optional<QString> now = content;
        co_return now;
    }
    QCoro::Task<std::optional<QImage>> readPicture() override {
        std::optional<QImage> now = picture;
        co_return now;
    }

    std::optional<QString> content;
    std::optional<QImage> picture;
    QStringList writes;
    bool failWrites = false;
    bool failReads = false;
};

} // namespace zendari
