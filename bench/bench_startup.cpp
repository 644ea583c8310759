// Start-up of the real program with a 1,000-account vault, from process start to its first drawn frame,
// next to a bare Qt Widgets window; and the resident memory of both once idle. Needs a display and a
// Secret Service: scripts/bench.sh runs it on Xvfb with a private keyring.

#include "core/vault.h"
#include "core/wait.h"
#include "support/keychain_vault_storage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>

using namespace zendari;

namespace {

struct Sample {
    double firstFrameMs;
    double idleRssMb;
};

double rssMb(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

Sample run(const QString& program, const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessEnvironment(env);
    QElapsedTimer timer;
    timer.start();
    p.start(program, {});
    while (!p.canReadLine())
        if (!p.waitForReadyRead(20000))
            qFatal("%s drew no frame", qPrintable(program));
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    QThread::msleep(1500); // idle
    const double rss = rssMb(p.processId());
    p.terminate();
    p.waitForFinished();
    return {ms, rss};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString dir = QCoreApplication::applicationDirPath();
    const QString program = dir + QStringLiteral("/../bin/ZendariAuth");
    const QString bare = dir + QStringLiteral("/bare_window");

    // A vault of 1,000 accounts where the program looks for it, with its key in the keyring.
    auto vault = openVault(std::make_shared<KeychainVaultStorage>());
    waitForTask(vault->load());
    vault->accounts.clear();
    for (int i = 0; i < 1000; ++i)
        vault->accounts.append(std::make_shared<Account>(newId(), QStringLiteral("Issuer %1").arg(i),
                                                         QStringLiteral("user%1@example.com").arg(i),
                                                         QStringLiteral("JBSWY3DPEHPK3PXP")));
    waitForTask(vault->save());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZENDARI_REPORT_FIRST_FRAME"), QStringLiteral("1"));
    std::vector<double> progMs, bareMs, progRss, bareRss;
    for (int i = 0; i < 7; ++i) {
        const Sample a = run(program, env), b = run(bare, env);
        progMs.push_back(a.firstFrameMs);
        progRss.push_back(a.idleRssMb);
        bareMs.push_back(b.firstFrameMs);
        bareRss.push_back(b.idleRssMb);
    }
    std::printf("first frame, median of 7:  ZendariAuth %7.1f ms   bare window %7.1f ms   ratio %.2fx "
                "(target at most 1.3x)\n",
                median(progMs), median(bareMs), median(progMs) / median(bareMs));
    std::printf("idle resident memory:      ZendariAuth %7.1f MB   bare window %7.1f MB   difference %.1f MB "
                "(target at most 12 MB)\n",
                median(progRss), median(bareRss), median(progRss) - median(bareRss));
    return 0;
}
