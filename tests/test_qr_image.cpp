// QR codes from real picture files in tests/data (made by tools/make-qr-fixtures.sh). Each picture has a
// sidecar .txt holding the text its code must give, or the message its refusal must carry.

#include "core/file_io.h"
#include "core/qr_image.h"
#include "test_support.h"

#include <QDir>
#include <QImage>
#include <QTest>

using namespace zendari;

using namespace Qt::StringLiterals;

class TestQrImage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void picturesDecode_data() {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QString>("expected");
        const QDir data(QStringLiteral(TEST_DATA_DIR));
        const QStringList sidecars = data.entryList({u"*.txt"_s}, QDir::Files, QDir::Name);
        QVERIFY(sidecars.size() >= 8);
        for (const QString& sidecar : sidecars) {
            const QString base = sidecar.chopped(4);
            const QStringList pictures = data.entryList({base + u".*"_s}, QDir::Files)
                                             .filter(QRegularExpression(u"\\.(png|jpg|gif|bmp|webp)$"_s));
            QCOMPARE(pictures.size(), 1);
            QTest::newRow(qPrintable(pictures[0]))
                << data.filePath(pictures[0]) << QString::fromUtf8(readWholeFile(data.filePath(sidecar)));
        }
    }
    void picturesDecode() {
        QFETCH(QString, picture);
        QFETCH(QString, expected);
        const QByteArray bytes = readWholeFile(picture);
        QString got;
        try {
            got = decodeQrImage(bytes);
        } catch (const FormatError& e) {
            got = e.message();
        }
        QCOMPARE(got, expected);
    }

    void transparentBackgroundIsCompositedOntoWhite() {
        const QImage picture = decodePicture(readWholeFile(QStringLiteral(TEST_DATA_DIR "/transparent.png")));
        QVERIFY(picture.hasAlphaChannel());
        const GreyPlane plane = greyPlane(picture);
        // The corner is transparent quiet zone: it must read white, not black.
        QCOMPARE(int(plane.pixels[0]), 255);
    }

    void formatIsRecognisedFromContent() {
        // A PNG's bytes are read as a PNG whatever the caller thinks the file is called.
        const QByteArray png = readWholeFile(QStringLiteral(TEST_DATA_DIR "/mono-1bit.png"));
        QVERIFY(!decodePicture(png).isNull());
        QCOMPARE(formatErrorOf([] { decodeQrImage(QByteArray()); }),
                 u"That file is not a picture this app can read."_s);
        QCOMPARE(formatErrorOf([&] { decodeQrImage(png.left(60)); }),
                 u"That file is not a picture this app can read."_s);
    }

    // A chunk stating more bytes than the file has left is refused before libpng allocates it: a
    // 602-byte PNG whose text chunk claims 2 GB cost 2 GB and 20 seconds (found by the fuzzer).
    void chunkLengthsMustFitTheFile() {
        const QByteArray found = readWholeFile(QStringLiteral(TEST_DATA_DIR "/text-chunk-claims-2gb.png"));
        QVERIFY(!pictureChunksFit(found));
        const QDir data(QStringLiteral(TEST_DATA_DIR));
        for (const QString& name : data.entryList({u"*.png"_s}, QDir::Files))
            if (name != u"text-chunk-claims-2gb.png"_s)
                QVERIFY2(pictureChunksFit(readWholeFile(data.filePath(name))), qPrintable(name));

        QByteArray png = readWholeFile(QStringLiteral(TEST_DATA_DIR "/mono-1bit.png"));
        QVERIFY(png.endsWith(QByteArray("IEND\xAE\x42\x60\x82", 8)));
        QByteArray endClaimsMore = png;
        endClaimsMore[endClaimsMore.size() - 12 + 3] = 1; // IEND claims 1 byte of data that isn't there
        QVERIFY(!pictureChunksFit(endClaimsMore));
        QByteArray mng = endClaimsMore;
        mng.replace(0, 4, "\x8aMNG");
        QVERIFY(!pictureChunksFit(mng));
        QVERIFY(pictureChunksFit(png + "trailing bytes after the end"));
        QVERIFY(pictureChunksFit(png.left(png.size() - 5))); // cut: the decoder's to refuse
        QVERIFY(pictureChunksFit(endClaimsMore.mid(1)));     // not a PNG at all
    }
};

QTEST_GUILESS_MAIN(TestQrImage)
#include "test_qr_image.moc"
