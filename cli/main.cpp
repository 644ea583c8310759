// zendari-cli: the command-line companion, thin subcommands over the account core for scripts and checks.
//
// A format error prints its message alone on standard error and exits with 2; any other failure exits
// with 1. No secret is printed unless printing it is the subcommand's job. Every link or file argument may
// be "-", read from standard input instead, so that a setup key need not stand on a command line, where
// every user of the machine can read it in the process list.

#include "core/account.h"
#include "core/backup.h"
#include "core/file_io.h"
#include "core/format_error.h"
#include "core/google_migration.h"
#include "core/importers/import.h"
#include "core/otpauth_uri.h"
#include "core/qr_image.h"
#include "core/totp.h"
#include "core/wait.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <functional>
#include <iostream>

using namespace Qt::StringLiterals;

namespace zendari::cli {
namespace {

// Wrong use of the command line; exits with 1 after the usage text.
struct UsageError {
    QString message;
};

void printLine(const QString& text) {
    std::cout << text.toStdString() << '\n';
}

// The command line's name for standard input in place of a link or a file.
bool isStdin(const QString& argument) {
    return argument == u"-";
}

// The most a link read from standard input may be: far more than any export of Google Authenticator.
constexpr qint64 kMaxLinkBytes = 1024 * 1024;

// Standard input, read with a bound (it may be endless); past the bound, refused as too long to be `what`.
QByteArray standardInput(qint64 maxBytes, const QString& what) {
    try {
        return readStandardInputBounded(maxBytes);
    } catch (const FileRefused&) {
        throw FormatError(u"Standard input is too long to be %1."_s.arg(what));
    }
}

// A link argument, or for "-" the one link on standard input, blanks and line ends around it dropped.
QString linkArgument(const QString& argument) {
    if (!isStdin(argument))
        return argument;
    const QString link = QString::fromUtf8(standardInput(kMaxLinkBytes, u"a link"_s)).trimmed();
    if (link.isEmpty())
        throw FormatError(u"There is no link on standard input."_s);
    if (link.contains(u'\n') || link.contains(u'\r'))
        throw FormatError(u"Standard input holds more than one line: give one link."_s);
    return link;
}

// The most make-link and backup-create read: one account as a link is bounded, and a list of them at half
// the largest backup file the reader takes, so that the backup made of them (base64, a third larger than
// the list) can always be read back.
constexpr qint64 kMaxAccountBytes = kMaxLinkBytes;
constexpr qint64 kMaxAccountListBytes = kMaxInputFileBytes / 2;

// The JSON on standard input, `what` it should be, read with a bound.
Json jsonStandardInput(qint64 maxBytes, const QString& what) {
    const QByteArray bytes = standardInput(maxBytes, what);
    try {
        return parseJsonBounded(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    } catch (const std::exception&) { // bad syntax, or nested too deeply to be an account
        throw FormatError(u"The input is not %1."_s.arg(what));
    }
}

int cmdCode(const QStringList& args) {
    QString link;
    std::optional<qint64> at;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == u"--at") {
            if (i + 1 >= args.size())
                throw UsageError{u"--at needs a number of Unix seconds"_s};
            at = parseIntegerLiteral(args[++i]);
            if (!at)
                throw UsageError{u"--at needs a number of Unix seconds"_s};
        } else if (link.isNull()) {
            link = args[i];
        } else {
            throw UsageError{u"code takes one link"_s};
        }
    }
    if (link.isNull())
        throw UsageError{u"code needs a link"_s};

    const Account account = parseOtpauthUri(linkArgument(link));
    const Timestamp now = at ? fromUnixSeconds(*at) : nowUtc();
    QString out = account.codeAt(now);
    if (account.type == OtpType::totp)
        out += u' ' + QString::number(secondsLeft(account.period, now));
    printLine(out);
    return 0;
}

int cmdParseLink(const QStringList& args) {
    if (args.size() != 1)
        throw UsageError{u"parse-link takes one link"_s};
    std::cout << parseOtpauthUri(linkArgument(args[0])).toJson().dump() << '\n';
    return 0;
}

int cmdMakeLink(const QStringList& args) {
    if (!args.isEmpty())
        throw UsageError{u"make-link reads its account from standard input"_s};
    const Json input = jsonStandardInput(kMaxAccountBytes, u"a JSON account object"_s);
    printLine(toOtpauthUri(Account::fromJson(input)));
    return 0;
}

void printAccounts(const QList<AccountPtr>& accounts) {
    Json list = Json::array();
    for (const AccountPtr& a : accounts)
        list.push_back(a->toJson());
    std::cout << list.dump() << '\n';
}

int cmdDecodeQr(const QStringList& args) {
    if (args.size() != 1)
        throw UsageError{u"decode-qr takes one picture file"_s};
    printLine(decodeQrImage(isStdin(args[0]) ? readPictureStdin() : readPictureFile(args[0])));
    return 0;
}

int cmdParseMigration(const QStringList& args) {
    if (args.size() != 1)
        throw UsageError{u"parse-migration takes one otpauth-migration link"_s};
    printAccounts(parseGoogleMigration(linkArgument(args[0])));
    return 0;
}

// What standard input holds besides a passphrase, if anything.
enum class Stdin {
    free,     // nothing else: the passphrase may be its first line
    accounts, // the accounts of a backup to make
    file,     // the backup or export itself, given as "-"
};

// The passphrase from ZENDARI_PASSPHRASE, or else one line of standard input when that is free. When it
// holds the file itself there is no telling where the file would end and the passphrase begin, so the
// passphrase must come from the environment then.
QString passphrase(Stdin in, const QString& word = u"passphrase"_s) {
    if (qEnvironmentVariableIsSet("ZENDARI_PASSPHRASE"))
        return qEnvironmentVariable("ZENDARI_PASSPHRASE");
    if (in == Stdin::accounts)
        throw UsageError{u"set ZENDARI_PASSPHRASE to the passphrase"_s};
    if (in == Stdin::file)
        throw std::runtime_error(u"the file is read from standard input, so its %1 must come from "
                                 u"ZENDARI_PASSPHRASE"_s.arg(word)
                                     .toStdString());
    std::string line;
    std::getline(std::cin, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromStdString(line);
}

int cmdBackupOpen(const QStringList& args) {
    if (args.size() != 1)
        throw UsageError{u"backup-open takes one backup file"_s};
    if (isStdin(args[0])) {
        const QString pass = passphrase(Stdin::file); // before waiting on standard input
        printAccounts(waitForTask(importBackup(readBackupStdin(), pass)));
        return 0;
    }
    const QString text = readBackupFile(args[0]);
    printAccounts(waitForTask(importBackup(text, passphrase(Stdin::free))));
    return 0;
}

int cmdBackupCreate(const QStringList& args) {
    if (!args.isEmpty())
        throw UsageError{u"backup-create reads its accounts from standard input"_s};
    const QString pass = passphrase(Stdin::accounts);
    const Json input = jsonStandardInput(kMaxAccountListBytes, u"a JSON array of accounts"_s);
    if (!input.is_array())
        throw FormatError(u"The input is not a JSON array of accounts."_s);
    QList<AccountPtr> accounts;
    for (const Json& a : input)
        accounts.append(std::make_shared<Account>(Account::fromJson(a)));
    std::cout << waitForTask(exportBackup(accounts, pass)).toStdString() << '\n';
    return 0;
}

// Another app's export: the accounts on stdout, what was read on stderr. The password is asked for only
// when the file turns out to be encrypted, unless ZENDARI_PASSPHRASE already gives it; for a file read from
// standard input it can only come from there.
int cmdImport(const QStringList& args) {
    if (args.size() != 1)
        throw UsageError{u"import takes one file"_s};
    const Stdin in = isStdin(args[0]) ? Stdin::file : Stdin::free;
    const QByteArray bytes = in == Stdin::file ? readImportStdin() : readImportFile(args[0]);
    std::optional<QString> password;
    if (qEnvironmentVariableIsSet("ZENDARI_PASSPHRASE"))
        password = qEnvironmentVariable("ZENDARI_PASSPHRASE");
    ImportResult result;
    try {
        result = waitForTask(importAccounts(bytes, password));
    } catch (const ImportPasswordNeeded&) {
        result = waitForTask(importAccounts(bytes, passphrase(in, u"password"_s)));
    }
    if (result.format == ImportFormat::zendariBackup) {
        // Our own backup: the backup reader opens it, with its own rules and messages.
        const QString text = QString::fromUtf8(bytes);
        result.accounts = waitForTask(importBackup(text, password ? *password : passphrase(in)));
    }
    std::cerr << importFormatName(result.format).toStdString() << ": " << result.accounts.size()
              << (result.accounts.size() == 1 ? " account" : " accounts");
    if (result.skipped > 0)
        std::cerr << ", " << result.skipped << " skipped";
    std::cerr << '\n';
    printAccounts(result.accounts);
    return 0;
}

struct Command {
    const char* name;
    const char* usage;
    std::function<int(const QStringList&)> run;
};

const std::vector<Command>& commands() {
    static const std::vector<Command> all = {
        {"code", "code <otpauth link> [--at UNIX_SECONDS]   the code, and the seconds left for a timed one",
         cmdCode},
        {"parse-link", "parse-link <otpauth link>                the account as a JSON object", cmdParseLink},
        {"make-link", "make-link < account.json                 the link for a JSON account", cmdMakeLink},
        {"decode-qr", "decode-qr <picture>                      the text of the QR code in a picture",
         cmdDecodeQr},
        {"parse-migration", "parse-migration <otpauth-migration link> the accounts as a JSON array",
         cmdParseMigration},
        {"backup-open",
         "backup-open <file>                       the accounts of a backup as a JSON array\n"
         "                                           (passphrase: ZENDARI_PASSPHRASE, or a line on stdin)",
         cmdBackupOpen},
        {"backup-create",
         "backup-create < accounts.json            a backup file of a JSON array of accounts\n"
         "                                           (passphrase: ZENDARI_PASSPHRASE)",
         cmdBackupCreate},
        {"import",
         "import <file>                            the accounts of another app's export as a JSON array\n"
         "                                           (Aegis, 2FAS, andOTP, a text file of setup links;\n"
         "                                           password: ZENDARI_PASSPHRASE, or a line on stdin)",
         cmdImport},
    };
    return all;
}

void printUsage() {
    std::cerr << "usage: zendari-cli <command> [arguments]\n\n";
    for (const Command& c : commands())
        std::cerr << "  " << c.usage << '\n';
    std::cerr << "\nA link, picture or file given as - is read from standard input, which keeps a setup key\n"
                 "out of the process list. The passphrase of a backup or export read so comes from\n"
                 "ZENDARI_PASSPHRASE only.\n";
}

} // namespace

// Runs the subcommand named on the command line; the exit status.
int run() {
    // Messages stand alone: what libpng or libjpeg say about a broken picture is not for the user.
    silenceImagePluginWarnings();
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    if (args.isEmpty() || args[0] == u"--help" || args[0] == u"-h") {
        printUsage();
        return args.isEmpty() ? 1 : 0;
    }
    const QString name = args.takeFirst();
    for (const Command& c : commands()) {
        if (name != QLatin1StringView(c.name))
            continue;
        try {
            return c.run(args);
        } catch (const UsageError& e) {
            std::cerr << "zendari-cli: " << e.message.toStdString() << "\n\n";
            printUsage();
            return 1;
        } catch (const UserFacingError& e) { // format and backup errors
            std::cerr << e.message().toStdString() << '\n';
            return 2;
        } catch (const std::exception& e) {
            std::cerr << "zendari-cli: " << e.what() << '\n';
            return 1;
        }
    }
    std::cerr << "zendari-cli: unknown command \"" << name.toStdString() << "\"\n\n";
    printUsage();
    return 1;
}

} // namespace zendari::cli

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return zendari::cli::run();
}
