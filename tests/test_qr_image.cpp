// QR codes from real picture files in tests/data (made by tools/make-qr-fixtures.sh). Each picture has a
// sidecar .txt holding the text its code must give, or the message its refusal must carry.

#include "core/file_io.h"
#include "core/qr_image.h"
#include "test_support.h"

#include <QDir>
#include <QImage>
#include <QTest>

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
};

QTEST_GUILESS_MAIN(TestQrImage)
#include "test_qr_image.moc"
