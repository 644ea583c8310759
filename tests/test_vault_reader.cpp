// The vault's streaming readers against the DOM reading they replace (nlohmann with the depth bound, then
// Account::fromJson): the same texts accepted, the same values read, the same texts refused. Hand-picked
// cases at the edges of the grammar, then many random mutations of a real clear text.

#include "core/base64.h"
#include "core/vault_reader.h"
#include "support/account_records.h"
#include "test_support.h"

#include <QRandomGenerator>
#include <QTest>

using namespace zendari;

using namespace Qt::StringLiterals;

namespace {

// What the vault did before: the whole text as a DOM, then the record reader on each element.
std::optional<VaultContents> domRead(std::string_view text) {
    // Bad syntax, too much depth and an invalid record all arrive as exceptions, and each counts
    // as a refusal. The reason isn't kept, because the two readers only have to agree on whether a
    // text is accepted.
    try {
        const Json content = parseJsonBounded(text);
        if (!content.is_object())
            return std::nullopt;
        // When a name is given twice the DOM holds only its last value, so that is the one found
        // here. The streaming reader has to come to the same result although it meets the earlier
        // one first.
        const auto list = content.find("accounts");
        if (list == content.end() || !list->is_array())
            return std::nullopt;
        VaultContents out;
        for (const Json& a : *list)
            out.accounts.append(std::make_shared<Account>(Account::fromJson(a)));
        const auto s = content.find("settings");
        // Absent and null settings both leave the default in place; any other value that isn't an
        // object refuses the whole text.
        if (s != content.end() && !s->is_null()) {
            if (!s->is_object())
                return std::nullopt;
            out.settings = *s;
        }
        return out;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Catches only the error the streaming reader is meant to throw. Any other exception escapes and
// fails the test, so a refusal has to be a deliberate one.
std::optional<VaultContents> streamRead(std::string_view text) {
    try {
        return readVaultContents(text);
    } catch (const VaultTextError&) {
        return std::nullopt;
    }
}

// Both readings in one comparable text: "refused", or every account's JSON and the settings.
std::string summary(const std::optional<VaultContents>& c) {
    // Can't be mistaken for an accepted text, whose summary ends with the JSON of its settings.
    if (!c)
        return "refused";
    std::string out;
    for (const AccountPtr& a : c->accounts)
        out += a->toJson().dump() + '\n';
    return out + c->settings.dump();
}

// Follows the same pattern for the outer file. The version isn't looked at, and each of the three
// members must be a string holding strict base64.
std::optional<SealedVault> domSealed(std::string_view text) {
    try {
        const Json file = parseJsonBounded(text);
        if (!file.is_object())
            return std::nullopt;
        SealedVault out;
        for (auto [key, target] : {std::pair{"nonce", &out.nonce}, {"ct", &out.ct}, {"mac", &out.mac}}) {
            const auto it = file.find(key);
            if (it == file.end() || !it->is_string())
                return std::nullopt;
            const auto bytes = decodeBase64Strict(QByteArray::fromStdString(it->get<std::string>()));
            if (!bytes)
                return std::nullopt;
            *target = *bytes;
        }
        return out;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Hex with slashes between the parts shows where one member ends and the next begins, so bytes
// that moved from one to another would be noticed. An accepted file has two slashes, so it can't
// equal "refused".
std::string sealedSummary(std::string_view text, bool stream) {
    std::optional<SealedVault> s;
    if (stream) {
        try {
            s = readSealedVault(text);
        } catch (const VaultTextError&) {
        }
    } else {
        s = domSealed(text);
    }
    return s ? (s->nonce.toHex() + '/' + s->ct.toHex() + '/' + s->mac.toHex()).toStdString() : "refused";
}

// A complete, valid record. It has to end with its closing brace, because withMember inserts just
// before the last character.
const std::string kAccount =
    R"({"id":"0123456789abcdef0123456789abcdef","type":"totp","issuer":"ACME","label":"alice@example.com",)"
    R"("secret":"JBSWY3DPEHPK3PXP","algorithm":"sha1","digits":6,"period":30,"counter":0,)"
    R"("domains":["example.com"],"createdAt":"2024-05-01T10:00:00.000Z","order":0})";

// A clear text with one account whose member `key` has the raw JSON value `value` (added at the end when the
// account has no such member, so a known key given twice keeps the last).
std::string withMember(const std::string& key, const std::string& value) {
    // For example, "digits" with "7" turns the ending into "order":0,"digits":7}. The value goes
    // in unquoted and unchecked, so a row can pass broken JSON, or even close the value and add
    // another member.
    std::string account = kAccount;
    account.insert(account.size() - 1, ",\"" + key + "\":" + value);
    return R"({"accounts":[)" + account + R"(],"settings":{}})";
}

// A depth of 2 gives [[1]]. The brackets balance, so only a depth bound can refuse the result.
std::string nested(int depth, const std::string& inner = "1") {
    return std::string(std::size_t(depth), '[') + inner + std::string(std::size_t(depth), ']');
}

// A varied but valid clear text to mutate.
std::string richClearText() {
    // Brings together what the plain record lacks: escapes and a surrogate pair, a negative period
    // and order, a counter of 2^53 - 1, a time with an offset, unknown members with nested values,
    // and a negative zero. Mutations can then reach those paths.
    return R"({"accounts":[)" + kAccount +
           // (an ordinary literal: moc misreads escaped quotes inside raw strings)
           ",{\"id\":\"ff\",\"type\":\"hotp\",\"issuer\":\"Bank \\\"Ü\\\" "
           "\\u00e9\\ud83d\\ude00\",\"label\":\"\","
           "\"secret\":\"GEZD GNBV-\","
           R"("algorithm":"sha512","digits":8,"period":-5,"counter":9007199254740991,"domains":[],)"
           R"("createdAt":"2024-05-01T10:00:00.123456+02:00","order":-3,"extra":{"x":[1.5e3,null,true]}}],)"
           R"("settings":{"lock":true,"theme":"mint","bridgePairings":[{"origin":"chrome-extension://abc",)"
           R"("token":"t","pairedAt":"2024-05-01T10:00:00.000Z"}],"n":-0.0}})";
}

} // namespace

// The DOM reading serves as the reference throughout: a text goes to both readers and their
// summaries must match. The table pins single rules, the random tests look for disagreements
// nobody thought of, and the last test checks the base64 decoder that the sealed file depends on.
class TestVaultReader : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsLikeTheDom_data() {
        // Bytes and not a QString, because some rows hold invalid UTF-8 that a conversion would
        // replace.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("accepted");
        auto row = [](const char* name, const std::string& text, bool accepted) {
            QTest::newRow(name) << QByteArray::fromStdString(text) << accepted;
        };
        // Left without its closing brace on purpose, so that a row can add more members or
        // something wrong before closing it.
        const std::string accounts = R"({"accounts":[)" + kAccount + "]";
        row("plain", accounts + "}", true);
        row("white space everywhere",
            " \t\r\n{ \"accounts\" : [ " + kAccount + " ] , \"settings\" : { } } \n", true);
        row("byte-order mark", "\xEF\xBB\xBF" + accounts + "}", true);
        row("half a byte-order mark", "\xEF\xBB" + accounts + "}", false);
        row("no settings", accounts + "}", true);
        row("null settings", accounts + R"(,"settings":null})", true);
        row("settings a list", accounts + R"(,"settings":[]})", false);
        row("settings a string", accounts + R"(,"settings":"x"})", false);
        // Only the last value counts, so the bad list given first must not refuse the text.
        row("settings last wins", accounts + R"(,"settings":[],"settings":{"a":1}})", true);
        row("settings kept in order", accounts + R"(,"settings":{"z":1,"a":{"b":[null]},"z":2}})", true);
        row("no accounts", R"({"settings":{}})", false);
        row("accounts an object", R"({"accounts":{}})", false);
        row("empty accounts", R"({"accounts":[]})", true);
        // The streaming reader meets the bad list before it can know that a good one follows. It
        // has to remember the failure and drop it, not give up at once; the next row is the
        // opposite case.
        row("bad list then good list", R"({"accounts":[1],"accounts":[]})", true);
        row("good list then bad list", R"({"accounts":[],"accounts":[1]})", false);
        row("element not an object", R"({"accounts":[)" + kAccount + ",[]]}", false);
        row("top level a list", "[" + accounts + "}]", false);
        row("empty text", "", false);
        row("trailing comma in list", R"({"accounts":[)" + kAccount + ",]}", false);
        row("trailing comma in object", accounts + ",}", false);
        row("text after the value", accounts + "} x", false);
        row("two values", accounts + "}{}", false);
        row("unterminated", accounts, false);
        row("escaped key", R"({"acc\u006funts":[]})", true);
        row("unknown member ignored", withMember("later", R"({"a":[1,2,{"b":null}]})"), true);
        // Equal to 6 in value, but written with a fraction it is a floating-point number, and this
        // member must be an integer. The exponent in the next row has the same effect.
        row("digits 6.0", withMember("digits", "6.0"), false);
        row("digits 6e0", withMember("digits", "6e0"), false);
        row("digits -0", withMember("digits", "-0"), true);
        row("digits int64 min", withMember("digits", "-9223372036854775808"), true);
        // One below the smallest 64-bit integer. Together with its neighbours this pins both ends
        // of the range, where a reader that wrapped around would accept a wrong number.
        row("digits below int64", withMember("digits", "-9223372036854775809"), false);
        row("digits int64 max", withMember("digits", "9223372036854775807"), true);
        // Still fits an unsigned 64-bit integer, so a reader has to check the signed bound
        // separately.
        row("digits above int64", withMember("digits", "9223372036854775808"), false);
        row("digits a string", withMember("digits", R"("6")"), false);
        row("digits null", withMember("digits", "null"), false);
        row("digits leading zero", withMember("digits", "06"), false);
        row("digits plus sign", withMember("digits", "+6"), false);
        // The value smuggles in a second "digits", so the account has a bad one followed by a good
        // one. The last wins inside a record too.
        row("digits bad then good", withMember("digits", R"("x","digits":7)"), true);
        // Too big for a double, whose largest value is about 1.8e308. The member is unknown and
        // its value thrown away, yet the number must still be checked.
        row("number overflow in unknown member", withMember("x", "1e400"), false);
        row("huge integer in unknown member", withMember("x", std::string(400, '9')), false);
        // 300 nines come to about 1e300 and fit a double, while the 400 in the row above don't.
        row("long integer in unknown member", withMember("x", std::string(300, '9')), true);
        row("underflow in unknown member", withMember("x", "1e-400"), true);
        // The exponent alone looks too big, but the value is 1e304 and fits. The next row comes to
        // 1e309 and doesn't, so a reader can't judge by the exponent only.
        row("small fraction overflow", withMember("x", "0.000001e310"), true);
        row("fraction overflow", withMember("x", "0.1e310"), false);
        row("bare dot", withMember("x", "1."), false);
        row("bare exponent", withMember("x", "1e"), false);
        row("negative nothing", withMember("x", "-"), false);
        row("literal true", withMember("x", "true"), true);
        row("literal cut", withMember("x", "tru"), false);
        row("literal capital", withMember("x", "True"), false);
        row("type TOTP", withMember("type", R"("TOTP")"), false);
        // The escape stands for "h", so the value is "hotp". Names have to be compared after
        // unescaping, as for the escaped key above.
        row("type escaped", withMember("type", R"("\u0068otp")"), true);
        row("algorithm SHA1", withMember("algorithm", R"("SHA1")"), false);
        row("createdAt not a date", withMember("createdAt", R"("2024-02-30")"), false);
        row("createdAt local", withMember("createdAt", R"("2024-05-01T10:00")"), true);
        row("domains holding a number", withMember("domains", R"(["a",1])"), false);
        row("domains an object", withMember("domains", "{}"), false);
        row("domains empty", withMember("domains", "[]"), true);
        row("secret null", withMember("secret", "null"), false);
        row("label with every escape", withMember("label", "\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u0000\\u20AC\""),
            true);
        row("bad escape", withMember("label", R"("\x")"), false);
        row("short unicode escape", withMember("label", R"("\u12")"), false);
        row("surrogate pair", withMember("label", R"("\ud83d\ude00")"), true);
        // Escaped surrogates are valid only as a high one followed directly by a low one. This row
        // and the three after it break that in different ways.
        row("lone high surrogate", withMember("label", R"("\ud83d")"), false);
        row("high surrogate then letter", withMember("label", R"("\ud83dx")"), false);
        row("high then high", withMember("label", R"("\ud83d\ud83d")"), false);
        row("lone low surrogate", withMember("label", R"("\ude00")"), false);
        row("raw control character", withMember("label", "\"a\tb\""), false);
        row("raw DEL",
            withMember("label", "\"a\x7f"
                                "b\""),
            true);
        row("UTF-8 two bytes", withMember("label", "\"\xC3\xA9\""), true);
        // C0 80 spells U+0000 in two bytes where one is enough. UTF-8 forbids such longer forms.
        row("UTF-8 overlong", withMember("label", "\"\xC0\x80\""), false);
        row("UTF-8 overlong three", withMember("label", "\"\xE0\x80\x80\""), false);
        // These bytes would decode to U+D800, a surrogate, which UTF-8 doesn't allow.
        row("UTF-8 surrogate", withMember("label", "\"\xED\xA0\x80\""), false);
        // This is U+10FFFF, the last code point. The next row is one further, U+110000.
        row("UTF-8 last code point", withMember("label", "\"\xF4\x8F\xBF\xBF\""), true);
        row("UTF-8 past the last", withMember("label", "\"\xF4\x90\x80\x80\""), false);
        row("UTF-8 cut", withMember("label", "\"\xE2\x82\""), false);
        row("UTF-8 lone continuation", withMember("label", "\"\x80\""), false);
        row("UTF-8 F5", withMember("label", "\"\xF5\x80\x80\x80\""), false);
        row("UTF-8 outside strings", accounts + "}\xC3\xA9", false);
        row("long plain label", withMember("label", '"' + std::string(1000, 'x') + '"'), true);
        // The outer object and the settings object are levels 1 and 2, and 62 lists bring it to
        // 64, the deepest that is accepted. One more list is refused.
        row("nesting 64 deep", accounts + R"(,"settings":{"x":)" + nested(62) + "}}", true);
        row("nesting 65 deep", accounts + R"(,"settings":{"x":)" + nested(63) + "}}", false);
        row("nesting 100,000 deep in settings", accounts + R"(,"settings":{"x":)" + nested(100000) + "}}",
            false);
        row("nesting 100,000 deep in an account", withMember("x", nested(100000)), false);
        // Brackets in a string aren't nesting, so a depth count that ignored quotes would refuse
        // this text.
        row("brackets inside a string", withMember("x", '"' + std::string(100, '[') + '"'), true);
        // Each record goes through appendJson first, so these rows also check that what the writer
        // produces is accepted by both readers.
        for (const AccountRecordCase& c : accountRecordCases()) {
            std::string written;
            c.account.appendJson(written);
            row(("record: " + std::string(c.name)).c_str(), R"({"accounts":[)" + written + "]}", true);
        }
    }
    void readsLikeTheDom() {
        QFETCH(QByteArray, text);
        QFETCH(bool, accepted);
        // The length is passed along, so a zero byte in the text wouldn't cut it short.
        const std::string_view view(text.constData(), std::size_t(text.size()));
        const std::string expected = summary(domRead(view));
        QCOMPARE(expected != "refused", accepted); // the row says what the DOM does
        QCOMPARE(summary(streamRead(view)), expected);
    }

    void randomMutationsReadLikeTheDom() {
        // Deterministic: a failure names its seed and text.
        QRandomGenerator random(20261215);
        const std::string base = richClearText();
        // If the base itself were refused, nearly all mutations would be too, and the comparison
        // would show little.
        QVERIFY(domRead(base));
        // Characters that matter to the grammar: brackets, quotes, digits and signs, the letters
        // of the literals, and bytes that start or break a UTF-8 sequence. Random bytes would
        // mostly cause the same few errors.
        static constexpr char kSignificant[] = "{}[]\",:\\0123456789-+.eEtrufalsn \x80\xC3\xED\xF4u";
        int accepted = 0;
        for (int round = 0; round < 20000; ++round) {
            std::string text = base;
            const int edits = 1 + int(random.bounded(3));
            // Erasing could empty the text, and then there would be no position left to pick.
            for (int e = 0; e < edits && !text.empty(); ++e) {
                const auto at = std::size_t(random.bounded(quint32(text.size())));
                // The 1 leaves out the terminating zero of the array.
                const char c = kSignificant[random.bounded(quint32(sizeof kSignificant - 1))];
                switch (random.bounded(4)) {
                case 0:
                    text[at] = c;
                    break;
                case 1:
                    text.insert(at, 1, c);
                    break;
                case 2:
                    text.erase(at, 1 + random.bounded(3));
                    break;
                default: // a piece of the text repeated elsewhere: duplicate members, values in odd places
                    // Copies between 1 and 40 characters, or fewer near the end of the text.
                    // substr makes its own copy, so inserting into the same string is fine.
                    text.insert(at, text.substr(std::size_t(random.bounded(quint32(text.size()))),
                                                1 + random.bounded(40)));
                }
            }
            const std::string expected = summary(domRead(text));
            const std::string got = summary(streamRead(text));
            if (got != expected)
                QFAIL(qPrintable(u"round %1: %2\nDOM: %3\nstreaming: %4"_s.arg(round).arg(
                    QString::fromStdString(text), QString::fromStdString(expected),
                    QString::fromStdString(got))));
            accepted += expected != "refused";
        }
        QVERIFY(accepted > 500); // the mutations reach the accepting paths too, not only refusals
    }

    void sealedFileReadsLikeTheDom() {
        const std::string good =
            R"({"v":1,"nonce":"AAECAwQFBgcICQoL","ct":"aGVsbG8=","mac":"AAECAwQFBgcICQoLDA0ODw=="})";
        // The rows carry no expected outcome; the DOM reading decides and the streaming one has to
        // agree. They cover any order of members, repeated names, and base64 that is almost right.
        const std::pair<const char*, std::string> rows[] = {
            {"plain", good},
            {"other order and space", R"( { "mac" : "AA==" , "ct" : "" , "nonce" : "AAAA" , "v" : 2 } )"},
            {"escaped slash", R"({"nonce":"a\/a=","ct":"","mac":""})"},
            {"last wins", R"({"nonce":1,"nonce":"AAAA","ct":"","mac":""})"},
            {"not base64", R"({"nonce":"a*a=","ct":"","mac":""})"},
            {"padding in the middle", R"({"nonce":"AA==AAAA","ct":"","mac":""})"},
            {"non-zero padding bits", R"({"nonce":"AB==","ct":"","mac":""})"},
            {"missing ct", R"({"nonce":"","mac":""})"},
            {"ct a number", R"({"nonce":"","ct":5,"mac":""})"},
            {"a list", "[]"},
            {"deep", R"({"nonce":"","ct":"","mac":"","x":)" + nested(100000) + "}"},
            {"cut", good.substr(0, good.size() - 1)},
        };
        for (const auto& [name, text] : rows)
            QVERIFY2(sealedSummary(text, true) == sealedSummary(text, false), name);

        QRandomGenerator random(7);
        for (int round = 0; round < 5000; ++round) {
            std::string text = good;
            const auto at = std::size_t(random.bounded(quint32(text.size())));
            // The string has 12 characters to pick from, so the terminating zero is out of reach.
            // Replacing a single character keeps most of the file intact, which aims at the
            // borders between members and at the base64 itself.
            text[at] = "{}\":,=A/+\\ x"[random.bounded(12u)];
            QVERIFY2(sealedSummary(text, true) == sealedSummary(text, false), text.c_str());
        }
    }

    void strictBase64IsTheCanonicalForm() {
        // Against the definition: what Qt decodes and encodes back to the very same text.
        const auto reference = [](const QByteArray& text) -> std::optional<QByteArray> {
            if (text.size() % 4 != 0)
                return std::nullopt;
            auto r = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
            // Qt may accept text whose unused bits aren't zero. For example, "AB==" decodes to one
            // zero byte, which encodes as "AA==", so the comparison refuses it and leaves one
            // spelling for each value.
            if (!r || r.decoded.toBase64() != text)
                return std::nullopt;
            return r.decoded;
        };
        QRandomGenerator random(3);
        // A few ordinary characters, the padding sign, and some that standard base64 doesn't have:
        // the URL-safe pair, a space and a line break.
        static constexpr char kChars[] = "AQgw+/=a9-_ \n";
        for (int round = 0; round < 50000; ++round) {
            QByteArray text;
            // From 0 to 12 characters, so up to three groups, including lengths that aren't a
            // multiple of 4.
            const int length = int(random.bounded(13u));
            for (int i = 0; i < length; ++i)
                text += kChars[random.bounded(quint32(sizeof kChars - 1))];
            QCOMPARE(decodeBase64Strict(text), reference(text));
        }
        const QByteArray bytes = QByteArray::fromStdString(richClearText());
        // Random texts are seldom valid, so this covers the accepting side: 0 to 39 bytes gives
        // no, one and two padding signs many times over.
        for (qsizetype n = 0; n < 40; ++n)
            QCOMPARE(decodeBase64Strict(bytes.left(n).toBase64()), std::optional(bytes.left(n)));
    }
};

QTEST_GUILESS_MAIN(TestVaultReader)
#include "test_vault_reader.moc"
