#pragma once
// JSON at the format boundaries: nlohmann's ordered_json keeps member order and tells 6 from 6.0,
// which the file and wire formats depend on. Texts cross over as UTF-8.

#include <QString>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>

namespace zendari {

using Json = nlohmann::ordered_json;

inline std::string toUtf8(const QString& s) {
    return s.toStdString();
}

inline QString fromUtf8(const std::string& s) {
    return QString::fromStdString(s);
}

// Outside JSON (bridge messages, vault and backup files, imports) is never nested deeper than this; the
// library's copy, dump and destruction recurse once per level, so deeper input could exhaust the stack.
inline constexpr int kMaxJsonDepth = 64;

class JsonTooDeep : public std::runtime_error {
public:
    JsonTooDeep() : std::runtime_error("JSON nested too deeply") {}
};

// Throws JsonTooDeep when arrays and objects in `text` nest deeper than `maxDepth`. Brackets inside strings
// don't count. Linear and allocation-free, so it runs before the parser builds anything.
inline void checkJsonDepth(std::string_view text, int maxDepth = kMaxJsonDepth) {
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth)
                throw JsonTooDeep();
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
}

// Json::parse for outside input: refuses deep nesting first (JsonTooDeep), then parses (the library's
// parse_error on bad syntax). Both are std::exceptions.
inline Json parseJsonBounded(std::string_view text, int maxDepth = kMaxJsonDepth) {
    checkJsonDepth(text, maxDepth);
    return Json::parse(text.begin(), text.end());
}

} // namespace zendari
