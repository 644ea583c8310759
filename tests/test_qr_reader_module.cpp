// The program's QR reader: ZXing stays out of the process until the first picture is read, and then comes in
// through the reader module beside app.so, which reads real pictures. Built into the program's own folder
// so that the module is found where the program finds it.

#include "core/file_io.h"
#include "core/qr_image.h"
#include "test_support.h"

#include <QFile>
#include <QTest>

using namespace zendari;

using namespace Qt::StringLiterals;

namespace {

QString fixture(const char* name) {
    return QStringLiteral(TEST_DATA_DIR "/") + QLatin1StringView(name);
}

bool zxingMapped() {
#ifdef Q_OS_LINUX
    QFile maps(u"/proc/self/maps"_s);
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libZXing");
#else
    return false;
#endif
}

} // namespace

class TestQrReaderModule : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void zxingComesInWithTheFirstPicture() {
        QVERIFY(!zxingMapped());
        QCOMPARE(decodeQrImage(readWholeFile(fixture("mono-1bit.png"))),
                 QString::fromUtf8(readWholeFile(fixture("mono-1bit.txt"))));
#ifdef Q_OS_LINUX
        QVERIFY(zxingMapped());
#endif
        // The module stays: later pictures, and pictures without a code, go through it too.
        QCOMPARE(decodeQrImage(readWholeFile(fixture("photo.jpg"))),
                 QString::fromUtf8(readWholeFile(fixture("photo.txt"))));
        QCOMPARE(formatErrorOf([] { decodeQrImage(readWholeFile(fixture("no-code.jpg"))); }),
                 QString::fromUtf8(readWholeFile(fixture("no-code.txt"))));
    }
};

QTEST_GUILESS_MAIN(TestQrReaderModule)
#include "test_qr_reader_module.moc"
