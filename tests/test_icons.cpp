// Our icons, read from their SVG files without Qt's SVG module: every file in icons/ draws as Qt SVG draws
// it, and a file outside the simple form the reader knows draws nothing rather than something wrong.

#include "ui/icon_shape.h"
#include "ui/icons.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>
#include <QTest>

using namespace zendari;

using namespace Qt::StringLiterals;

namespace {

// The reference: Qt SVG's rendering, tinted the way the program tints.
QImage renderedBySvg(const QString& file, int size, const QColor& colour) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    QSvgRenderer(file).render(&p, QRectF(0, 0, size, size));
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), colour);
    return image;
}

int largestDifference(const QImage& a, const QImage& b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return worst;
}

} // namespace

class TestIcons : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyIconDrawsAsQtSvgDrawsIt_data() {
        QTest::addColumn<QString>("name");
        const QStringList files = QDir(u":/icons"_s).entryList({u"*.svg"_s}, QDir::Files, QDir::Name);
        QVERIFY(files.size() >= 30);
        for (const QString& file : files)
            QTest::newRow(qPrintable(file)) << file.chopped(4);
    }
    void everyIconDrawsAsQtSvgDrawsIt() {
        QFETCH(QString, name);
        const QColor colour(40, 120, 200);
        for (const int size : {16, 18, 24, 36, 48}) {
            const QImage ours =
                iconPixmap(name, size, colour).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
            const QImage reference = renderedBySvg(u":/icons/"_s + name + u".svg"_s, size, colour);
            QCOMPARE(ours.size(), reference.size());
            QVERIFY2(largestDifference(ours, reference) <= 1, qPrintable(u"at %1 px"_s.arg(size)));
        }
    }

    void shapesOutsideTheSimpleFormAreRefused_data() {
        QTest::addColumn<QByteArray>("svg");
        const QByteArray head = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 -960 960 960\">";
        QTest::newRow("a cubic curve") << head + "<path d=\"M0 0C10 10 20 20 30 30Z\"/></svg>";
        QTest::newRow("an arc") << head + "<path d=\"M0 0A10 10 0 0 1 30 30Z\"/></svg>";
        QTest::newRow("a number cut short") << head + "<path d=\"M0 0L10\"/></svg>";
        QTest::newRow("no path") << head + "</svg>";
        QTest::newRow("no view box") << QByteArray("<svg><path d=\"M0 0L10 10Z\"/></svg>");
    }
    void shapesOutsideTheSimpleFormAreRefused() {
        QFETCH(QByteArray, svg);
        QVERIFY(readIconShape(svg).path.isEmpty());
    }

    // Numbers that run together, a move's further pairs as lines, and a relative command after a closed
    // subpath, which starts from the subpath's first point.
    void compactPathData() {
        const IconShape shape =
            readIconShape("<svg viewBox=\"0 0 100 100\"><path d=\"m10-20.5.5.5l5 5zl1 1h2v3H1V2\"/></svg>");
        QCOMPARE(shape.viewBox, QRectF(0, 0, 100, 100));
        const QPainterPath& p = shape.path;
        QCOMPARE(p.elementCount(), 10);
        const QList<std::pair<int, QPointF>> expected = {{0, {10, -20.5}}, {1, {10.5, -20}}, {2, {15.5, -15}},
                                                         {3, {10, -20.5}}, {5, {11, -19.5}}, {8, {1, -16.5}},
                                                         {9, {1, 2}}};
        for (const auto& [i, point] : expected)
            QCOMPARE(QPointF(p.elementAt(i)), point);
    }
};

QTEST_MAIN(TestIcons)
#include "test_icons.moc"
