#pragma once
// Runs zendari-cli (the build's, at ZENDARI_CLI) as a script would: arguments, standard input and the
// passphrase's environment variable in; exit status and both output streams back.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtGlobal>

struct CliRun {
    int status;
    QString out;
    QString err;
    QStringList args; // what it was run with, for the failure messages
};

// `passphrase` goes into ZENDARI_PASSPHRASE; a null one leaves the variable unset, even when the test's
// own environment has it. `inputFile`, when given, is standard input instead of `input` (a device such as
// /dev/zero, say).
inline CliRun runCli(const QStringList& args, const QByteArray& input = {},
                     const QString& passphrase = QString(), const QString& inputFile = QString()) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("ZENDARI_PASSPHRASE"));
    if (!passphrase.isNull())
        env.insert(QStringLiteral("ZENDARI_PASSPHRASE"), passphrase);
    p.setProcessEnvironment(env);
    if (!inputFile.isNull())
        p.setStandardInputFile(inputFile);
    p.start(QStringLiteral(ZENDARI_CLI), args);
    if (inputFile.isNull()) {
        p.write(input);
        p.closeWriteChannel();
    }
    // A guard against a hung process, not a time limit: a backup's key derivation under the sanitizers on
    // a busy machine can take half a minute.
    if (!p.waitForFinished(180000))
        qFatal("zendari-cli did not finish");
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError()), args};
}
