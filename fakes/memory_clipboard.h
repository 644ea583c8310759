#pragma once
// The clipboard in memory: text and, optionally, a picture, as a screenshot tool leaves one.

#include "ui/clipboard.h"

class MemoryClipboard : public TextClipboard {
public:
    QCoro::Task<> write(QString text) override {
        content = text;
        co_return;
    }
    QCoro::Task<std::optional<QString>> read() override {
        std::optional<QString> now = content;
        co_return now;
    }
    QCoro::Task<std::optional<QImage>> readPicture() override {
        std::optional<QImage> now = picture;
        co_return now;
    }

    std::optional<QString> content;
    std::optional<QImage> picture;
};
