// Files of any size and kind handed to the readers of outside files: pictures, backups and the shared
// helper importers use. Too large, or not a regular file, is refused with the reader's own message and
// without being read whole. (The vault file's own cases are in test_vault's failure table.)

#include "core/backup.h"
#include "core/file_io.h"
#include "core/qr_image.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

using namespace zendari;

using namespace Qt::StringLiterals;

namespace {

// The message each reader gives, or "read N bytes".
QString outcome(const QString& reader, const QString& path) {
    try {
        if (reader == u"helper")
            return u"read %1 bytes"_s.arg(readFileBounded(path).size());
        if (reader == u"picture")
            return u"read %1 bytes"_s.arg(readPictureFile(path).size());
        return u"read %1 characters"_s.arg(readBackupFile(path).size());
    } catch (const FileRefused&) {
        return u"refused"_s;
    } catch (const UserFacingError& e) {
        return e.message();
    }
}

} // namespace

class TestFileLimits : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void filesOfAnySizeAndKind_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QString>("expected");
        const QString notPicture = u"That file is not a picture this app can read."_s;
        const QString notBackup = u"That file isn't a Zendari Auth backup."_s;
        const std::tuple<const char*, QString, QString, QString> kinds[] = {
            {"small file", u"read 5 bytes"_s, u"read 5 bytes"_s, u"read 5 characters"_s},
            {"exactly 64 MiB", u"read 67108864 bytes"_s, u"read 67108864 bytes"_s,
             u"read 67108864 characters"_s},
            {"64 MiB and a byte", u"refused"_s, notPicture, notBackup},
            {"200 MB", u"refused"_s, notPicture, notBackup},
            {"folder", u"refused"_s, notPicture, notBackup},
            {"fifo without a writer", u"refused"_s, notPicture, notBackup},
            {"/dev/zero", u"refused"_s, notPicture, notBackup},
            {"symlink to /dev/zero", u"refused"_s, notPicture, notBackup},
        };
        for (const auto& [kind, helper, picture, backup] : kinds) {
            QTest::addRow("%s, helper", kind) << QString::fromLatin1(kind) << u"helper"_s << helper;
            QTest::addRow("%s, picture", kind) << QString::fromLatin1(kind) << u"picture"_s << picture;
            QTest::addRow("%s, backup", kind) << QString::fromLatin1(kind) << u"backup"_s << backup;
        }
    }
    void filesOfAnySizeAndKind() {
        QFETCH(QString, kind);
        QFETCH(QString, reader);
        QTemporaryDir dir;
        QString path = dir.filePath(u"input"_s);
        // Sparse files: made at once, read back as zeros.
        const auto sparse = [&](qint64 size) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.resize(size));
        };
        if (kind == u"small file") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write("hello") == 5);
        } else if (kind == u"exactly 64 MiB") {
            // Spaces, not zeros: the backup reader refuses a zero byte as not text.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(QByteArray(kMaxInputFileBytes, ' ')), kMaxInputFileBytes);
        } else if (kind == u"64 MiB and a byte") {
            sparse(kMaxInputFileBytes + 1);
        } else if (kind == u"200 MB") {
            sparse(200'000'000);
        } else if (kind == u"folder") {
            QVERIFY(QDir(dir.path()).mkdir(u"input"_s));
        } else {
#ifdef Q_OS_WIN
            QSKIP("Windows has no fifos or /dev/zero");
#else
            if (kind == u"fifo without a writer") {
                // Opening one for reading would wait for a writer for ever; it must be refused at once.
                QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            } else if (kind == u"/dev/zero") {
                path = u"/dev/zero"_s;
            } else if (kind == u"symlink to /dev/zero") {
                QVERIFY(QFile::link(u"/dev/zero"_s, path));
            }
#endif
        }
        QTEST(outcome(reader, path), "expected");
    }

    void missingFileIsAReadErrorNotARefusal() {
        QVERIFY_THROWS_EXCEPTION(FileError, readFileBounded(u"/nonexistent/zendari/file"_s));
        try {
            readPictureFile(u"/nonexistent/zendari/file"_s);
            QFAIL("no error");
        } catch (const FileRefused&) {
            QFAIL("a missing file is not refused for its size or kind");
        } catch (const FileError&) {
        }
    }
};

QTEST_GUILESS_MAIN(TestFileLimits)
#include "test_file_limits.moc"
