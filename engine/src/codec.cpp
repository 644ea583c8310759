// The standard method codec: a tagged binary form of the values channels carry.

#include "zendari/engine.h"

#include <cstring>

namespace zengine {
namespace {

// Turns a value into bytes and back, each value as one tag byte followed by its payload. Encoding
// walks the value recursively and appends to a single buffer; decoding moves one position through
// the bytes and gives up at the first thing that doesn't fit. The tag numbers are the format
// itself, so both ends must agree on their order. A list of true and 5 becomes 5, then the count 2
// in four bytes, then 2, then 3 and eight bytes for the 5.
enum Tag : std::uint8_t { tNull, tFalse, tTrue, tInt, tString, tList, tMap };

// Lowest byte first, whatever the machine's own order: 258 goes out as 2, 1, 0, 0.
void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(std::uint8_t(v >> (8 * i)));
}

void putString(std::vector<std::uint8_t>& out, const std::string& s) {
    putU32(out, std::uint32_t(s.size()));
    out.insert(out.end(), s.begin(), s.end());
}

void put(std::vector<std::uint8_t>& out, const Value& v) {
    if (std::holds_alternative<std::monostate>(v)) {
        out.push_back(tNull);
    } else if (const bool* b = std::get_if<bool>(&v)) {
        out.push_back(*b ? tTrue : tFalse);
    } else if (const std::int64_t* i = std::get_if<std::int64_t>(&v)) {
        out.push_back(tInt);
        // The shift works on the unsigned form, so a negative number travels as its two's
        // complement bits: -2 is FE followed by seven FF.
        for (int k = 0; k < 8; ++k)
            out.push_back(std::uint8_t(std::uint64_t(*i) >> (8 * k)));
    } else if (const std::string* s = std::get_if<std::string>(&v)) {
        out.push_back(tString);
        putString(out, *s);
    } else if (const List* l = std::get_if<List>(&v)) {
        out.push_back(tList);
        putU32(out, std::uint32_t(l->size()));
        for (const Value& e : *l)
            put(out, e);
    } else if (const Map* m = std::get_if<Map>(&v)) {
        out.push_back(tMap);
        putU32(out, std::uint32_t(m->size()));
        for (const auto& [k, e] : *m) {
            putString(out, k);
            put(out, e);
        }
    }
}

// Holds the bytes by reference, so they must outlive it. Every read checks what is left before it
// advances, which keeps `pos` at or below the size and the unsigned subtractions from wrapping.
struct Reader {
    const std::vector<std::uint8_t>& bytes;
    std::size_t pos = 0;

    bool u32(std::uint32_t& v) {
        if (bytes.size() - pos < 4)
            return false;
        v = 0;
        for (int i = 0; i < 4; ++i)
            v |= std::uint32_t(bytes[pos++]) << (8 * i);
        return true;
    }
    bool string(std::string& s) {
        std::uint32_t n = 0;
        if (!u32(n) || bytes.size() - pos < n)
            return false;
        s.assign(reinterpret_cast<const char*>(bytes.data() + pos), n);
        pos += n;
        return true;
    }
    bool value(Value& v, int depth = 0) {
        // The outermost value has depth 0, so one at depth 65 is refused; this bounds the
        // recursion on deeply nested input.
        if (pos >= bytes.size() || depth > 64)
            return false;
        switch (bytes[pos++]) {
        case tNull:
            v = {};
            return true;
        case tFalse:
            v = false;
            return true;
        case tTrue:
            v = true;
            return true;
        case tInt: {
            if (bytes.size() - pos < 8)
                return false;
            std::uint64_t u = 0;
            for (int k = 0; k < 8; ++k)
                u |= std::uint64_t(bytes[pos++]) << (8 * k);
            v = std::int64_t(u);
            return true;
        }
        case tString: {
            std::string s;
            if (!string(s))
                return false;
            v = std::move(s);
            return true;
        }
        case tList: {
            std::uint32_t n = 0;
            // Each element takes at least its tag byte, so a count above the bytes left can't be
            // true. Checked before the list is sized, or a few bytes could ask for billions of
            // elements.
            if (!u32(n) || n > bytes.size() - pos)
                return false;
            List l(n);
            for (Value& e : l)
                if (!value(e, depth + 1))
                    return false;
            v = std::move(l);
            return true;
        }
        case tMap: {
            std::uint32_t n = 0;
            if (!u32(n) || n > bytes.size() - pos)
                return false;
            Map m;
            for (std::uint32_t i = 0; i < n; ++i) {
                std::string k;
                Value e;
                if (!string(k) || !value(e, depth + 1))
                    return false;
                // When a key comes twice, the first entry stays.
                m.emplace(std::move(k), std::move(e));
            }
            v = std::move(m);
            return true;
        }
        default:
            return false;
        }
    }
};

} // namespace

std::vector<std::uint8_t> encodeValue(const Value& value) {
    std::vector<std::uint8_t> out;
    put(out, value);
    return out;
}

std::optional<Value> decodeValue(const std::vector<std::uint8_t>& bytes) {
    Reader r{bytes};
    Value v;
    // The value must use up the whole input: bytes left over fail just as a truncated or empty
    // input does.
    if (!r.value(v) || r.pos != bytes.size())
        return std::nullopt;
    return v;
}

} // namespace zengine
