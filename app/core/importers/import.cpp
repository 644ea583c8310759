/*
 * Works out which kind of export a block of bytes is and turns it into accounts. The bytes can
 * come from a file or standard input through two bounded readers; readImport then chooses a format
 * reader by content, trying the JSON formats or the setup links depending on the first character.
 * importAccounts runs readImport on a pool thread and passes its result or its exception to the
 * awaiting coroutine. No state is kept between calls, so a retry with a password parses the bytes
 * from the start.
 */
#include "core/importers/import.h"

#include "core/crypto.h"
#include "core/file_io.h"
#include "core/importers/readers.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace zendari {

using namespace Qt::StringLiterals;

namespace {

const QString kUnknown = u"Zendari Auth can't read that file. It reads exports of Aegis, 2FAS and andOTP, "
                         u"and text files of setup links."_s;
const QString kTooLarge = u"That file is too large to be an export from an authenticator app."_s;
const QString kDamaged = u"That export is damaged and can't be read."_s;
// The backup import's wording, so that every flow that asks for a password asks again the same way.
const QString kWrongPassword = u"Wrong passphrase, or the backup file is damaged."_s;

// The text of the file when it is strict UTF-8, without a byte-order mark.
std::optional<QString> utf8Text(QByteArrayView bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    // Stateless makes a sequence cut off at the end of the input an error, where a stateful
    // decoder would wait for more bytes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Judges by the first character that isn't JSON whitespace. Empty or blank input gives false and
// so goes on to the setup link reader.
bool looksLikeJson(QByteArrayView bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    for (const char c : bytes) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        return c == '{' || c == '[';
    }
    return false;
}

// An array root is no match, since member() gives null for anything but an object.
bool isZendariBackup(const Json& root) {
    const Json* format = importers::member(root, "format");
    return format && *format == "zendari-auth-backup";
}

} // namespace

QString importFormatName(ImportFormat format) {
    switch (format) {
    case ImportFormat::aegis:
        return u"Aegis"_s;
    case ImportFormat::twoFas:
        return u"2FAS"_s;
    case ImportFormat::andOtp:
        return u"andOTP"_s;
    case ImportFormat::setupLinks:
        return u"setup links"_s;
    case ImportFormat::zendariBackup:
        return u"Zendari Auth backup"_s;
    }
    return {};
}

ImportPasswordNeeded::ImportPasswordNeeded(ImportFormat format)
    : UserFacingError(u"That %1 file is encrypted. Type its password."_s.arg(importFormatName(format))),
      _format(format) {}

// One message for both causes, because a failed AES-GCM check can't tell a wrong key from altered
// data.
ImportWrongPassword::ImportWrongPassword() : UserFacingError(kWrongPassword) {}

namespace importers {

QString damagedMessage() {
    return kDamaged;
}

QString newerVersionMessage(ImportFormat format) {
    return u"That file was made by a version of %1 that Zendari Auth can't read yet."_s.arg(
        importFormatName(format));
}

// Also parses the decrypted database of an Aegis export, so broken JSON there gives the same
// message as in a plain file.
Json parseImportJson(QByteArrayView bytes) {
    try {
        return parseJsonBounded(std::string_view(bytes.data(), size_t(bytes.size())));
    } catch (const std::exception&) { // syntax, bad UTF-8, or nested too deeply
        throw UserFacingError(kDamaged);
    }
}

} // namespace importers

QByteArray readImportFile(const QString& path) {
    // The shared bounded reader: a large file is refused from its size without being read, and a fifo or
    // device (which would block, or never end) is refused from its kind.
    try {
        return readFileBounded(path, kMaxImportBytes);
    } catch (const FileRefused&) {
        // FileRefused doesn't say whether size or kind was the reason, so the path is looked at
        // again, only to choose the message: a regular file was too large, a folder or fifo is
        // unknown. Other FileErrors pass through unchanged.
        const QFileInfo info(path);
        throw UserFacingError(info.isFile() ? kTooLarge : kUnknown);
    }
}

QByteArray readImportStdin() {
    try {
        return readStandardInputBounded(kMaxImportBytes);
    } catch (const FileRefused&) {
        throw UserFacingError(kTooLarge);
    }
}

ImportResult readImport(QByteArrayView bytes, const std::optional<QString>& password) {
    using namespace importers;
    // Checked here as well, since callers may pass bytes that didn't come through the bounded
    // readers.
    if (bytes.size() > kMaxImportBytes)
        throw UserFacingError(kTooLarge);

    if (looksLikeJson(bytes)) {
        std::optional<QByteArray> secret;
        if (password)
            secret = password->toUtf8(); // exactly as typed
        // Wipes the UTF-8 copy of the password on every way out, including the throws below. It
        // refers to "secret", which is declared first and so is destroyed after it.
        struct Wipe {
            std::optional<QByteArray>& bytes;
            ~Wipe() {
                if (bytes)
                    crypto::wipe(*bytes);
            }
        } wipe{secret};

        if (bytes.startsWith("\xEF\xBB\xBF"))
            bytes = bytes.sliced(3);
        const Json root = parseImportJson(bytes);
        // Only the format is reported for our own backup: no accounts and none skipped, so the
        // caller has to look at the format before treating the result as an empty import.
        if (isZendariBackup(root))
            return {ImportFormat::zendariBackup, {}, 0};
        if (isAegis(root))
            return readAegis(root, secret);
        if (isTwoFas(root))
            return readTwoFas(root, secret);
        if (isAndOtp(root))
            return readAndOtp(root);
        // Input that starts like JSON is never tried as setup links.
        throw UserFacingError(kUnknown);
    }

    if (const std::optional<QString> text = utf8Text(bytes))
        if (std::optional<ImportResult> links = readSetupLinks(*text))
            return std::move(*links);
    throw UserFacingError(kUnknown);
}

namespace {

// Carries the worker's exception as a value, so that it is rethrown with its own type;
// QtConcurrent would wrap one that isn't a QException. Exactly one of the two members is set.
struct Outcome {
    std::optional<ImportResult> result;
    std::exception_ptr error;
};

} // namespace

QCoro::Task<ImportResult> importAccounts(QByteArray bytes, std::optional<QString> password) {
    // Named, not a temporary inside the co_await (GCC 12 destroys such temporaries twice).
    QFuture<Outcome> work = QtConcurrent::run([bytes = std::move(bytes), password = std::move(password)] {
        // Declared ahead of the work, so its destructor runs on the same pool thread once
        // readImport has returned or thrown.
        const crypto::ReleaseThreadStateOnExit release;
        Outcome outcome;
        try {
            outcome.result = readImport(bytes, password);
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    });
    Outcome outcome = co_await work;
    work = {};
    // The error goes first: without one, the result is known to be set and can be dereferenced.
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    ImportResult result = std::move(*outcome.result);
    co_return result;
}

} // namespace zendari
