// Crash safety: a child process saves a growing vault in a loop and is killed with SIGKILL at random
// moments. After every kill the vault opens, holding the last saved list or the one being saved.

#include "core/crypto.h"
#include "core/vault.h"
#include "core/wait.h"
#include "fakes/memory_secure_storage.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace zendari;

using namespace Qt::StringLiterals;

class TestVaultCrash : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void killedSavesNeverLoseTheVault() {
        QTemporaryDir dir;
        auto storage = std::make_shared<MemorySecureStorage>();
        {
            auto v = openVault(storage, dir.path());
            waitForTask(v->load()); // first run: key and empty file
        }
        const QString key = storage->entries.value(u"vault_key_v1"_s);
        QRandomGenerator rng(20261215);

        qint64 confirmed = 0; // accounts the vault held after the last save a child reported
        int kills = 0, killedMidSave = 0;
        for (int round = 0; round < 220; ++round) {
            QProcess child;
            child.start(QStringLiteral(CRASH_CHILD), {dir.path(), key});
            QVERIFY(child.waitForStarted());
            // Wait until it has opened the vault, then let it save for a random while.
            while (!child.canReadLine())
                QVERIFY2(child.waitForReadyRead(10000), "the child never opened the vault");
            const QByteArray ready = child.readLine();
            QCOMPARE(ready.trimmed(), "ready " + QByteArray::number(confirmed));
            QThread::usleep(rng.bounded(30000));
            child.kill();
            child.waitForFinished();
            ++kills;

            qint64 reported = confirmed;
            for (const QByteArray& line : child.readAllStandardOutput().split('\n'))
                if (!line.isEmpty())
                    reported = line.toLongLong();

            auto v = openVault(storage, dir.path());
            try {
                waitForTask(v->load());
            } catch (const VaultException& e) {
                QFAIL(qPrintable(u"round %1: %2"_s.arg(round).arg(e.toString())));
            }
            const qint64 n = v->accounts.size();
            // The save the child reported last is there; at most the one it was making is there too.
            QVERIFY2(n == reported || n == reported + 1,
                     qPrintable(u"round %1: %2 accounts, %3 reported"_s.arg(round).arg(n).arg(reported)));
            if (n == reported + 1)
                ++killedMidSave;
            for (qint64 i = 0; i < n; ++i)
                QCOMPARE(v->accounts[i]->label, QString::number(i));
            confirmed = n;
        }
        QVERIFY(kills >= 200);
        qInfo("%d kills, %lld accounts at the end, %d kills landed between a save and its report", kills,
              static_cast<long long>(confirmed), killedMidSave);
    }
};

QTEST_GUILESS_MAIN(TestVaultCrash)
#include "test_vault_crash.moc"
