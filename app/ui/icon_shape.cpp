/*
 * Turns the text of a simple SVG into a view box and a QPainterPath. The attributes are found by
 * plain text search, without parsing the XML. The path data is then read in one forward pass:
 * PathReader splits it into letters and numbers, and PathPen draws each set of parameters and
 * remembers where the next one starts. The first thing that can't be read ends the pass, and the
 * caller gets an empty shape, never part of a drawing.
 */
#include "icon_shape.h"

#include <QByteArray>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>

namespace zendari {

namespace {

// The text of attribute `name` of the first element that has one, or an empty array.
QByteArray attribute(const QByteArray& svg, const QByteArray& name) {
    // The name, the equals sign and the double quote must stand together, so a value in single
    // quotes or with spaces around the sign counts as absent.
    const QByteArray key = name + "=\"";
    for (qsizetype at = svg.indexOf(key); at >= 0; at = svg.indexOf(key, at + 1)) {
        // A whole attribute name, not the end of a longer one.
        if (at == 0 || !std::isspace(static_cast<unsigned char>(svg[at - 1])))
            continue;
        const qsizetype from = at + key.size();
        const qsizetype end = svg.indexOf('"', from);
        return end < 0 ? QByteArray() : svg.mid(from, end - from);
    }
    return {};
}

// Reads path data: numbers may run together ("-30 26-70 40.5.5" is -30, 26, -70, 40.5, 0.5).
class PathReader {
public:
    // Keeps only a view, so the text must outlive the reader; readIconShape holds it in a local
    // array during the whole read.
    explicit PathReader(QByteArrayView text) : _text(text) {}

    void skipSeparators() {
        while (_at < _text.size() &&
               (std::isspace(static_cast<unsigned char>(_text[_at])) || _text[_at] == ','))
            ++_at;
    }
    bool atEnd() {
        skipSeparators();
        return _at >= _text.size();
    }
    bool nextIsNumber() {
        skipSeparators();
        if (_at >= _text.size())
            return false;
        const char c = _text[_at];
        return std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.';
    }
    std::optional<char> command() {
        skipSeparators();
        if (_at >= _text.size() || !std::isalpha(static_cast<unsigned char>(_text[_at])))
            return std::nullopt;
        return _text[_at++];
    }
    // Gathers the longest run of characters that can form one number, then converts it. A second
    // point or a sign outside the exponent ends the run, which is how "26-70" gives 26 and leaves
    // "-70" for the next call. On failure the characters already taken are not put back, so the
    // caller has to give up on the path, as readPath does.
    std::optional<qreal> number() {
        skipSeparators();
        std::string digits;
        const auto take = [&](auto accept) {
            while (_at < _text.size() && accept(_text[_at]))
                digits += _text[_at++];
        };
        const auto isDigit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
        if (_at < _text.size() && (_text[_at] == '-' || _text[_at] == '+'))
            digits += _text[_at++];
        take(isDigit);
        if (_at < _text.size() && _text[_at] == '.') {
            digits += _text[_at++];
            take(isDigit);
        }
        if (_at < _text.size() && (_text[_at] == 'e' || _text[_at] == 'E')) {
            digits += _text[_at++];
            if (_at < _text.size() && (_text[_at] == '-' || _text[_at] == '+'))
                digits += _text[_at++];
            take(isDigit);
        }
        if (digits.empty() || digits == "-" || digits == "+" || digits == ".")
            return std::nullopt;
        char* end = nullptr;
        const double value = std::strtod(digits.c_str(), &end);
        // The conversion must use the whole run: "4e" stops after the 4 and is refused, as is
        // "-.".
        if (end != digits.c_str() + digits.size())
            return std::nullopt;
        return value;
    }

private:
    QByteArrayView _text;
    qsizetype _at = 0;
};

// Where a path's pen is while its commands are read.
struct PathPen {
    QPainterPath path;
    QPointF current, start, lastControl;
    char previous = 0;

    // One set of parameters of the command `upper` (its lower-case form when `relative`); `first` for the
    // first set after the letter. False when the parameters aren't there, or for a command our icons don't
    // have.
    bool draw(PathReader& in, char upper, bool relative, bool first) {
        // Fixed before any parameter is read, so the control point and the end point of a relative
        // curve are both measured from where the curve starts. Absolute coordinates are measured
        // from zero.
        const QPointF origin = relative ? current : QPointF();
        const auto point = [&]() -> std::optional<QPointF> {
            const std::optional<qreal> x = in.number();
            const std::optional<qreal> y = x ? in.number() : std::nullopt;
            if (!y)
                return std::nullopt;
            return origin + QPointF(*x, *y);
        };
        switch (upper) {
        case 'M':
        case 'L': {
            const std::optional<QPointF> p = point();
            if (!p)
                return false;
            if (upper == 'M' && first) {
                path.moveTo(*p);
                start = *p;
            } else {
                path.lineTo(*p);
            }
            current = *p;
            return true;
        }
        case 'H':
        case 'V': {
            const std::optional<qreal> v = in.number();
            if (!v)
                return false;
            if (upper == 'H')
                current.setX(relative ? current.x() + *v : *v);
            else
                current.setY(relative ? current.y() + *v : *v);
            path.lineTo(current);
            return true;
        }
        case 'Q':
        case 'T': {
            QPointF control;
            if (upper == 'Q') {
                const std::optional<QPointF> c1 = point();
                if (!c1)
                    return false;
                control = *c1;
            } else {
                // The previous curve's control point mirrored, or the current point after anything else.
                control = (previous == 'Q' || previous == 'T') ? 2 * current - lastControl : current;
            }
            const std::optional<QPointF> end = point();
            if (!end)
                return false;
            path.quadTo(control, *end);
            // Kept for a T that may follow: with the pen at (10, 0) and this control point at (5,
            // 5), the mirrored one is (15, -5). T stores its own too, so a chain of them goes on
            // mirroring.
            lastControl = control;
            current = *end;
            return true;
        }
        default:
            return false; // cubic curves and arcs: none of our icons has them
        }
    }
};

std::optional<QPainterPath> readPath(QByteArrayView data) {
    PathReader in(data);
    PathPen pen;
    pen.path.setFillRule(Qt::WindingFill); // SVG's default, "nonzero"
    while (!in.atEnd()) {
        // Each round has to begin with a letter. A number straight after Z lands here as well and
        // makes the whole path unreadable, since Z takes no parameters.
        const std::optional<char> letter = in.command();
        if (!letter)
            return std::nullopt;
        const char c = *letter;
        const bool relative = std::islower(static_cast<unsigned char>(c)) != 0;
        const char upper = char(std::toupper(static_cast<unsigned char>(c)));
        if (upper == 'Z') {
            pen.path.closeSubpath();
            // Closing takes the pen back to where the subpath began, and a relative command after
            // Z counts from there.
            pen.current = pen.start;
            pen.previous = 'Z';
            continue;
        }
        // A command's parameters may repeat; after a move, further pairs are lines.
        bool first = true;
        // The body runs at least once, so a letter without its parameters fails in draw. "M 0 0 10
        // 0 10 10" goes round three times: a move to (0, 0), then lines to (10, 0) and (10, 10).
        do {
            if (!pen.draw(in, upper, relative, first))
                return std::nullopt;
            // Set only after drawing, because T has to see the command before it and not itself.
            pen.previous = upper == 'M' ? 'L' : upper;
            first = false;
        } while (in.nextIsNumber());
    }
    return pen.path;
}

} // namespace

IconShape readIconShape(const QByteArray& svg) {
    // Runs of white space become single spaces before the split, so line breaks between the four
    // numbers do no harm; numbers parted by commas alone give one piece and are refused.
    const QList<QByteArray> box = attribute(svg, "viewBox").simplified().split(' ');
    const qsizetype pathAt = svg.indexOf("<path");
    if (box.size() != 4 || pathAt < 0)
        return {};
    qreal numbers[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        numbers[i] = box[i].toDouble(&ok);
        if (!ok)
            return {};
    }
    // The search starts at the path element, so that a "d" on an earlier element can't be taken
    // for the path data.
    const QByteArray data = attribute(svg.mid(pathAt), "d");
    const std::optional<QPainterPath> path = readPath(data);
    // Missing data reads as a valid path with nothing in it, and a lone move draws nothing; both
    // count as empty here.
    if (!path || path->isEmpty())
        return {};
    return {QRectF(numbers[0], numbers[1], numbers[2], numbers[3]), *path};
}

} // namespace zendari
