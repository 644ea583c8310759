#pragma once
// The import fixtures in tests/data/import (made by tools/make-import-fixtures.py) and their sidecars of
// what reading them must give.

#include "core/json.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

namespace zendari {

namespace import_fixtures {

inline QString path(const QString& name) {
    return QStringLiteral(TEST_DATA_DIR "/import/") + name;
}

inline QByteArray bytes(const QString& name) {
    QFile f(path(name));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return f.readAll();
}

// Every fixture, sidecars left out.
inline QStringList names() {
    QStringList out;
    for (const QString& name : QDir(path({})).entryList(QDir::Files, QDir::Name))
        if (!name.endsWith(QStringLiteral(".expected.json")))
            out.append(name);
    return out;
}

inline Json sidecar(const QString& name) {
    const QString stem = name.left(name.lastIndexOf(u'.'));
    return Json::parse(bytes(stem + QStringLiteral(".expected.json")).toStdString());
}

// Empty when `accounts` (a JSON array of stored account objects) holds exactly the sidecar's accounts, in
// order, each with a fresh id; otherwise what differs.
inline QString mismatch(const Json& accounts, const Json& expected) {
    if (!accounts.is_array() || accounts.size() != expected.size())
        return QStringLiteral("%1 accounts, expected %2").arg(accounts.size()).arg(expected.size());
    QStringList ids;
    for (size_t i = 0; i < expected.size(); ++i) {
        for (const auto& [key, value] : expected[i].items())
            if (accounts[i][key] != value)
                return QStringLiteral("account %1: %2 is %3, expected %4")
                    .arg(i)
                    .arg(QString::fromStdString(key), QString::fromStdString(accounts[i][key].dump()),
                         QString::fromStdString(value.dump()));
        const QString id = QString::fromStdString(accounts[i]["id"].get<std::string>());
        if (id.size() != 32 || ids.contains(id))
            return QStringLiteral("account %1 has no fresh id").arg(i);
        ids.append(id);
    }
    return {};
}

} // namespace import_fixtures

} // namespace zendari
