#pragma once
// JSON at the format boundaries: nlohmann's ordered_json keeps member order and tells 6 from 6.0,
// which the file and wire formats depend on. Texts cross over as UTF-8.

#include <QString>
#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

inline std::string toUtf8(const QString& s) {
    return s.toStdString();
}

inline QString fromUtf8(const std::string& s) {
    return QString::fromStdString(s);
}
