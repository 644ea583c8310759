#include "core/auto_backup.h"

#include "core/backup.h"
#include "core/backup_status.h"
#include "core/base64.h"
#include "core/crypto.h"
#include "core/file_io.h"
#include "core/vault.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <cstring>
#include <qcoro/qcorofuture.h>

namespace zendari {

using namespace Qt::StringLiterals;

namespace {

constexpr char kSettingsKey[] = "autoBackup";

const QString kTryAgain = u" Your accounts are safe here; the next change tries again."_s;

} // namespace

AutoBackup::Written AutoBackup::writeFile(const QString& folder, const QString& name, QByteArray key,
                                          const QByteArray& salt, std::string clear, const QStringList& doomed) {
    const crypto::ReleaseThreadStateOnExit release;
    const crypto::WipeOnExit wipeKey(key);
    Written w;
    // A folder that went (a drive unplugged, a synced folder deleted) is not made again here: the user
    // should hear that backups stopped reaching it.
    if (!QFileInfo(folder).isDir()) {
        crypto::wipe(clear);
        w.result = Written::folderGone;
        return w;
    }
    try {
        // Written beside its final name and renamed when complete: no file is ever half a backup, and the
        // older ones are deleted only after this one is in place.
        const QByteArray file = sealBackup(key, salt, clear);
        replaceFileDurably(QDir(folder).filePath(name), file);
    } catch (...) {
        crypto::wipe(clear);
        return w;
    }
    w.result = Written::written;
    for (const QString& old : doomed) {
        const QString path = QDir(folder).filePath(old);
        if (QFile::remove(path) || !QFileInfo::exists(path))
            w.removed << old;
    }
    return w;
}

namespace {

QStringList fileList(const Json& entry) {
    QStringList files;
    const auto it = entry.find("files");
    if (it == entry.end() || !it->is_array())
        return files;
    for (const Json& name : *it)
        if (name.is_string())
            files << fromUtf8(name.get<std::string>());
    return files;
}

} // namespace

AutoBackup::AutoBackup(Vault& vault, Options options, QObject* parent)
    : QObject(parent), _vault(vault), _o(std::move(options)), _delay(new QTimer(this)) {
    _delay->setSingleShot(true);
    connect(_delay, &QTimer::timeout, this, [this] { _write(); }); // _write reports its own failures
    _vault.setAccountsChangedListener([this] { _accountsChanged(); });
}

AutoBackup::~AutoBackup() {
    _vault.setAccountsChangedListener({});
}

bool AutoBackup::isOn() const {
    return !folder().isEmpty();
}

QString AutoBackup::folder() const {
    const auto it = _vault.settings.find(kSettingsKey);
    if (it == _vault.settings.end() || !it->is_object())
        return {};
    const auto f = it->find("folder");
    return f != it->end() && f->is_string() ? fromUtf8(f->get<std::string>()) : QString();
}

std::optional<Timestamp> AutoBackup::lastWritten() const {
    const auto it = _vault.settings.find(kSettingsKey);
    if (it == _vault.settings.end() || !it->is_object())
        return std::nullopt;
    const auto at = it->find("lastAt");
    if (at == it->end() || !at->is_string())
        return std::nullopt;
    return parseIso8601(fromUtf8(at->get<std::string>()));
}

QString AutoBackup::fileNameFor(Timestamp t) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms).toLocalTime();
    return u"Zendari Auth backup "_s + local.toString(u"yyyy-MM-dd HHmmss"_s) + u".zendariauth"_s;
}

QString AutoBackup::proposedFolder() {
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty())
        documents = QDir::homePath();
    return QDir(documents).filePath(u"Zendari Auth backups"_s);
}

bool AutoBackup::busy() const {
    return _delay->isActive() || _writing;
}

void AutoBackup::_accountsChanged() {
    noteAccountsChanged(_vault.settings, _o.clock->now());
    if (isOn())
        _delay->start(_o.delay); // a later change in the burst starts the wait again
}

void AutoBackup::start() {
    if (!isOn())
        return;
    const auto it = _vault.settings.find(kSettingsKey);
    const qint64 held = it->contains("changes") && (*it)["changes"].is_number_integer()
                            ? (*it)["changes"].get<qint64>()
                            : -1;
    if (BackupStatus::read(_vault.settings).changes > held)
        QTimer::singleShot(0, this, [this] { _write(); });
}

QCoro::Task<bool> AutoBackup::backUpNow() {
    _delay->stop();
    _failureTold = false; // the user asked for this one: its failure is told even in a run of failures
    const bool written = co_await _write();
    co_return written;
}

QCoro::Task<bool> AutoBackup::_write() {
    if (_writing) {
        _again = true; // the running one writes once more when it is done
        co_return false;
    }
    const QPointer<AutoBackup> self(this);
    _writing = true;
    bool written = false;
    do {
        _again = false;
        try {
            written = co_await _writeOnce();
        } catch (...) {
            written = false;
            if (self)
                _fail(u"An automatic backup couldn't be written."_s + kTryAgain);
        }
        if (!self)
            co_return false;
    } while (_again && written);
    _writing = false;
    co_return written;
}

void AutoBackup::_fail(const QString& message) {
    if (_failureTold)
        return;
    _failureTold = true;
    Q_EMIT failed(message);
}

QCoro::Task<bool> AutoBackup::_writeOnce() {
    const QPointer<AutoBackup> self(this);
    if (!isOn())
        co_return false;
    std::optional<QString> secret;
    try {
        secret = co_await _o.storage->read(QString::fromLatin1(kSecretName));
    } catch (const SecureStorageError&) {
        if (self)
            _fail(u"An automatic backup couldn't be written: this device's secure storage didn't hand over "
                  u"its key."_s +
                  kTryAgain);
        co_return false;
    }
    if (!self)
        co_return false;
    QByteArray key, salt;
    if (secret) {
        try {
            const Json kept = Json::parse(toUtf8(*secret));
            key = decodeBase64Strict(QByteArrayView(kept.at("key").get_ref<const std::string&>())).value();
            salt = decodeBase64Strict(QByteArrayView(kept.at("salt").get_ref<const std::string&>())).value();
        } catch (...) {
            key.clear();
        }
    }
    if (key.size() != 32 || salt.isEmpty()) {
        _fail(u"Automatic backups stopped: their key is missing from this device's secure storage. Turn "
              u"\"Back up automatically\" off and on again."_s);
        co_return false;
    }

    // Everything the worker needs is taken now, on this thread: the accounts can change meanwhile.
    const QString folder = this->folder();
    const Timestamp now = _o.clock->now();
    QStringList files = fileList(_vault.settings[kSettingsKey]);
    const QString base = fileNameFor(now).chopped(int(std::strlen(".zendariauth")));
    QString name = base + u".zendariauth"_s;
    // Never over a file the program didn't write there, however it came by the name.
    for (int n = 2; QFileInfo::exists(QDir(folder).filePath(name)) && !files.contains(name); ++n)
        name = base + u" (%1).zendariauth"_s.arg(n);
    const qint64 held = BackupStatus::read(_vault.settings).changes;
    std::string clear = backupClearText(_vault.accounts);
    files.removeAll(name);
    files << name;
    QStringList doomed;
    while (files.size() > kKeptFiles)
        doomed << files.takeFirst();

    QFuture<Written> work =
        QtConcurrent::run(&AutoBackup::writeFile, folder, name, key, salt, std::move(clear), doomed);
    crypto::wipe(key);
    const Written w = co_await work;
    work = {};
    if (!self)
        co_return false;
    if (w.result == Written::folderGone) {
        _fail(u"An automatic backup couldn't be written: the folder %1 isn't there any more."_s.arg(
                  QDir::toNativeSeparators(folder)) +
              kTryAgain);
        co_return false;
    }
    if (w.result != Written::written) {
        _fail(u"An automatic backup couldn't be written to %1. Make sure the disk isn't full or read-only."_s
                  .arg(QDir::toNativeSeparators(folder)) +
              kTryAgain);
        co_return false;
    }

    // Older files that couldn't be deleted stay on the list, first, to be tried again next time.
    for (const QString& old : doomed)
        if (!w.removed.contains(old))
            files.prepend(old);
    if (this->folder() == folder) { // not turned off or moved meanwhile
        Json& entry = _vault.settings[kSettingsKey];
        Json list = Json::array();
        for (const QString& f : files)
            list.push_back(toUtf8(f));
        entry["files"] = std::move(list);
        entry["lastAt"] = toUtf8(formatIso8601Utc(now));
        entry["changes"] = held;
    }
    noteBackedUp(_vault.settings, held, now);
    _failureTold = false;
    co_await _vault.saveChange(); // a failure is the vault's own notice
    if (self)
        Q_EMIT changed();
    co_return true;
}

QCoro::Task<> AutoBackup::turnOn(QString folder, QString passphrase) {
    const QPointer<AutoBackup> self(this);
    const QByteArray salt = crypto::randomBytes(16);
    QByteArray key = co_await _deriveKey(std::move(passphrase), salt, kBackupIterations);
    const crypto::WipeOnExit wipeKey(key);
    Json kept{{"salt", encodeBase64(salt).toStdString()}, {"key", encodeBase64(key).toStdString()}};
    std::string keptText = kept.dump();
    kept = Json();
    QString secret = fromUtf8(keptText);
    crypto::wipe(keptText);
    co_await _o.storage->write(QString::fromLatin1(kSecretName), secret);
    if (!self)
        co_return;
    // The same folder keeps its list: the files written under the old passphrase are still ours to prune.
    Json entry = Json::object();
    const auto old = _vault.settings.find(kSettingsKey);
    if (old != _vault.settings.end() && old->is_object() && this->folder() == folder)
        entry = *old;
    entry["folder"] = toUtf8(folder);
    if (!entry.contains("files"))
        entry["files"] = Json::array();
    entry.erase("changes"); // the first file under this key is written now
    _vault.settings[kSettingsKey] = std::move(entry);
    _failureTold = false;
    co_await _vault.saveChange();
    if (!self)
        co_return;
    Q_EMIT changed();
    co_await backUpNow();
}

QCoro::Task<> AutoBackup::turnOff() {
    const QPointer<AutoBackup> self(this);
    _delay->stop();
    // The key goes first: while it can't be removed, the feature stays on and says so.
    co_await _o.storage->remove(QString::fromLatin1(kSecretName));
    if (!self)
        co_return;
    _vault.settings.erase(kSettingsKey);
    co_await _vault.saveChange();
    if (self)
        Q_EMIT changed();
}

} // namespace zendari
