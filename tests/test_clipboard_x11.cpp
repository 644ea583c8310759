// A copied code on a real X clipboard, read back by another program (xclip) as a paste would: the text is
// there, with the marker that tells clipboard managers not to keep it; the clearing empties it again.

#include "core/wait.h"
#include "support/code_copier_peer.h"
#include "ui/clipboard.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>

using namespace zendari;

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
// Runs xclip on the clipboard selection and gives what it printed. The event loop keeps running meanwhile:
// this process owns the selection and has to answer xclip's request.
QByteArray xclipOut(const QString& target) {
    QProcess xclip;
    xclip.start(u"xclip"_s, {u"-selection"_s, u"clipboard"_s, u"-t"_s, target, u"-o"_s});
    QSignalSpy finished(&xclip, &QProcess::finished);
    if (!finished.wait(10000))
        qFatal("xclip did not finish");
    return xclip.readAllStandardOutput();
}
} // namespace

class TestClipboardX11 : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aCopiedCodePastesAndCarriesThePasswordHint() {
        CodeCopier copier(std::make_shared<SystemClipboard>(), 10min);
        waitForTask(copier.copyCode(u"492039"_s));

        const QList<QByteArray> targets = xclipOut(u"TARGETS"_s).split('\n');
        QVERIFY2(targets.contains("x-kde-passwordManagerHint"), targets.join(' ').constData());
        QVERIFY(targets.contains("UTF8_STRING"));
        QCOMPARE(xclipOut(u"x-kde-passwordManagerHint"_s), QByteArray("secret"));
        QCOMPARE(xclipOut(u"UTF8_STRING"_s), QByteArray("492039"));

        // The clearing still finds the code it copied and empties the clipboard.
        waitForTask(CodeCopierTestPeer(&copier).fireNow());
        QCOMPARE(xclipOut(u"UTF8_STRING"_s), QByteArray());
    }
};

QTEST_MAIN(TestClipboardX11)
#include "test_clipboard_x11.moc"
