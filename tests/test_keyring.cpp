// The vault against the real secure storage: QtKeychain talking to gnome-keyring in the private D-Bus
// session that the test command starts. Run outside it, these tests skip rather than touch your keyring.

#include "core/vault.h"
#include "core/wait.h"
#include "support/keychain_vault_storage.h"

#include <QTemporaryDir>
#include <QTest>

using namespace zendari;

using namespace Qt::StringLiterals;

class TestKeyring : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void vaultReopensThroughTheKeyring() {
        if (qEnvironmentVariable("ZENDARI_PRIVATE_KEYRING") != u"1")
            QSKIP("needs the private keyring session of scripts/test.sh");
        QTemporaryDir dir;
        // A service of its own, so that repeated runs in one session start from nothing.
        const QString service =
            u"Zendari Auth test "_s + QString::number(QDateTime::currentMSecsSinceEpoch());
        {
            auto v = openVault(std::make_shared<KeychainVaultStorage>(service), dir.path());
            waitForTask(v->load());
            v->accounts.append(
                std::make_shared<Account>(newId(), u"ACME"_s, u"alice"_s, u"JBSWY3DPEHPK3PXP"_s));
            v->settings["lock"] = false;
            waitForTask(v->save());
        }
        auto storage = std::make_shared<KeychainVaultStorage>(service);
        const auto key = waitForTask(storage->read(u"vault_key_v1"_s));
        QVERIFY(key.has_value());
        QCOMPARE(key->size(), 44);
        QCOMPARE(waitForTask(storage->read(u"no such entry"_s)), std::optional<QString>());

        auto reopened = openVault(storage, dir.path());
        waitForTask(reopened->load());
        QCOMPARE(reopened->accounts.size(), 1);
        QCOMPARE(reopened->accounts[0]->label, u"alice"_s);
        QCOMPARE(reopened->settings.dump(), std::string(R"({"lock":false})"));
    }

    void withoutSecretServiceTheErrorIsNotAVaultFailure() {
        if (qEnvironmentVariable("ZENDARI_NO_SECRET_SERVICE") != u"1")
            QSKIP("runs with the session bus pointed at nothing (see tests/CMakeLists.txt)");
        QTemporaryDir dir;
        auto v = openVault(std::make_shared<KeychainVaultStorage>(), dir.path());
        try {
            waitForTask(v->load());
            QFAIL("the vault opened without secure storage");
        } catch (const VaultException& e) {
            QFAIL(qPrintable(u"mapped to a vault failure: "_s + e.toString()));
        } catch (const SecureStorageError& e) {
            QVERIFY(!QByteArray(e.what()).isEmpty());
        }
        QVERIFY(!QFile::exists(dir.path() + u"/vault.json"_s)); // nothing was created
    }
};

QTEST_GUILESS_MAIN(TestKeyring)
#include "test_keyring.moc"
