// The desktop portal's screenshot request, against a stand-in portal on the test's private session bus:
// the picture it sends is read and its file removed; a refusal and a portal that never answers both end
// with no picture and our window back on screen.

#include "core/wait.h"
#include "ui/screen_grab.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWidget>

using namespace zendari;

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString kPortal = u"org.freedesktop.portal.Desktop"_s;
const QString kPortalPath = u"/org/freedesktop/portal/desktop"_s;

// The request object: the client closes it when it gives up waiting.
class StandInRequest : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")

public:
    QStringList closed;

public Q_SLOTS:
    void Close(const QDBusMessage& message) { closed << message.path(); }
};

// Answers Screenshot as told: with a picture file, with a refusal, or never. Records Close calls.
class StandInPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")

public:
    enum class Answer { picture, refusal, never };
    Answer answer = Answer::never;
    QString pictureFile;
    QString lastRequest;
    bool requestWindowHidden = false;
    QWidget* watched = nullptr;
    StandInRequest* requests = nullptr;

public Q_SLOTS:
    QDBusObjectPath Screenshot(const QString&, const QVariantMap& options, const QDBusMessage& message) {
        QString sender = message.service().mid(1);
        sender.replace(u'.', u'_');
        lastRequest = u"/org/freedesktop/portal/desktop/request/%1/%2"_s.arg(
            sender, options.value(u"handle_token"_s).toString());
        requestWindowHidden = watched && !watched->isVisible();
        // The request object the client may close, at the path it was told.
        QDBusConnection::sessionBus().unregisterObject(lastRequest);
        QDBusConnection::sessionBus().registerObject(lastRequest, requests, QDBusConnection::ExportAllSlots);
        if (answer != Answer::never) {
            // Answered a moment later, as a real portal does after taking the picture.
            const QString path = lastRequest;
            QTimer::singleShot(0, this, [this, path] {
                QDBusMessage response =
                    QDBusMessage::createSignal(path, u"org.freedesktop.portal.Request"_s, u"Response"_s);
                QVariantMap results;
                if (answer == Answer::picture)
                    results.insert(u"uri"_s, QUrl::fromLocalFile(pictureFile).toString());
                response << uint(answer == Answer::picture ? 0 : 1) << results;
                QDBusConnection::sessionBus().send(response);
            });
        }
        return QDBusObjectPath(lastRequest);
    }
};

} // namespace

class TestScreenGrab : public QObject {
    Q_OBJECT

    StandInPortal _portal;
    StandInRequest _requests;

private Q_SLOTS:
    void initTestCase() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            QSKIP("no session bus (the test script starts a private one)");
        _portal.requests = &_requests;
        QVERIFY(bus.registerObject(kPortalPath, &_portal, QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(kPortal));
    }

    void answers_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("pictures");
        QTest::newRow("picture") << int(StandInPortal::Answer::picture) << 1;
        QTest::newRow("refusal") << int(StandInPortal::Answer::refusal) << 0;
        QTest::newRow("never answers") << int(StandInPortal::Answer::never) << 0;
    }
    void answers() {
        QFETCH(int, answer);
        QFETCH(int, pictures);
        QTemporaryDir dir;
        _portal.answer = StandInPortal::Answer(answer);
        _portal.pictureFile = dir.filePath(u"Screenshot.png"_s);
        QImage shot(64, 48, QImage::Format_RGB32);
        shot.fill(Qt::white);
        QVERIFY(shot.save(_portal.pictureFile));
        _requests.closed.clear();

        QWidget window;
        window.resize(200, 100);
        window.show();
        _portal.watched = &window;
        const QList<QImage> got = waitForTask(portalScreenGrab(0ms, 300ms)->capture(&window));

        QCOMPARE(got.size(), pictures);
        QVERIFY(_portal.requestWindowHidden); // hidden while the desktop takes the picture
        QVERIFY(window.isVisible());          // and back afterwards, whatever the answer
        if (pictures)
            QCOMPARE(got.first().size(), QSize(64, 48));
        // The picture file holds a setup key in the clear: removed once read.
        QCOMPARE(QFile::exists(_portal.pictureFile), answer != int(StandInPortal::Answer::picture));
        // Given up: the request is closed at the portal so no dialog is left behind.
        if (_portal.answer == StandInPortal::Answer::never)
            QTRY_COMPARE(_requests.closed, QStringList{_portal.lastRequest});
        else
            QVERIFY(_requests.closed.isEmpty());
    }
};

QTEST_MAIN(TestScreenGrab)
#include "test_screen_grab.moc"
