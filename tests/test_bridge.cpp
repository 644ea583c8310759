// The browser bridge over real sockets on 127.0.0.1: the connection gate, every reply and refusal,
// pairing, the rate limit with a clock the test moves, ports, and many connections at once.

#include "support/bridge_fixture.h"
#include "support/raw_websocket.h"
#include "test_support.h"

#include <QTcpServer>
#include <QTcpSocket>

using namespace zendari;

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const std::string kGeneric = "Zendari Auth didn't understand that request.";

// Sends raw bytes and returns everything the server answers before it closes the connection.
QByteArray rawExchange(quint16 port, const QByteArray& request) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return "(no connection)";
    socket.write(request);
    QByteArray answer;
    (void)QTest::qWaitFor(
        [&] {
            answer += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        5000);
    return answer + socket.readAll();
}

QByteArray handshake(const QByteArray& originLine, bool upgrade = true) {
    QByteArray head = "GET /any/path HTTP/1.1\r\nHost: 127.0.0.1\r\n" + originLine;
    if (upgrade)
        head += "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                "Sec-WebSocket-Version: 13\r\n";
    return head + "\r\n";
}

std::string dumpOf(const Json& j) {
    return j.dump();
}

// Whether the raw client's handshake was answered and `frames` frames came after it.
bool upgraded(RawWebSocket& raw, qsizetype frames = 0) {
    return QTest::qWaitFor(
        [&] {
            raw.waitFrames(0);
            return !raw.statusLine().isEmpty() && raw.frames.size() >= frames;
        },
        5000);
}

} // namespace

class TestBridge : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void connectionGate_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("statusLine");
        const QByteArray good = "Origin: chrome-extension://" + QByteArray(32, 'p') + "\r\n";
        QTest::newRow("no origin") << handshake("") << QByteArray("HTTP/1.1 403 Forbidden");
        QTest::newRow("letter outside a-p")
            << handshake("Origin: chrome-extension://" + QByteArray(31, 'a') + "q\r\n")
            << QByteArray("HTTP/1.1 403 Forbidden");
        QTest::newRow("upper case") << handshake("Origin: chrome-extension://" + QByteArray(32, 'A') + "\r\n")
                                    << QByteArray("HTTP/1.1 403 Forbidden");
        QTest::newRow("31 letters") << handshake("Origin: chrome-extension://" + QByteArray(31, 'a') + "\r\n")
                                    << QByteArray("HTTP/1.1 403 Forbidden");
        QTest::newRow("a web page") << handshake("Origin: https://example.com\r\n")
                                    << QByteArray("HTTP/1.1 403 Forbidden");
        QTest::newRow("plain GET, good origin")
            << handshake(good, false) << QByteArray("HTTP/1.1 400 Bad Request");
        QTest::newRow("upgrade, good origin")
            << handshake(good) << QByteArray("HTTP/1.1 101 Switching Protocols");
    }
    void connectionGate() {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, statusLine);
        BridgeFixture f;
        if (statusLine.contains("101")) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, f.port);
            QVERIFY(socket.waitForConnected(5000));
            socket.write(request);
            QVERIFY(QTest::qWaitFor([&] { return socket.peek(4096).contains("\r\n\r\n"); }, 5000));
            QVERIFY(socket.readAll().startsWith(statusLine));
            return;
        }
        const QByteArray answer = rawExchange(f.port, request);
        QVERIFY2(answer.startsWith(statusLine + "\r\n"), answer.constData());
        QVERIFY(answer.endsWith("\r\n\r\n")); // an empty body
        QVERIFY(!answer.contains("Access-Control") && !answer.contains("Content-Type"));
    }

    void headsTooLargeOrTooSlowAreDropped() {
        BridgeFixture f;
        // Never ends its head: dropped at the size bound, with no answer.
        QByteArray huge = "GET / HTTP/1.1\r\nX-Filler: " + QByteArray(64 * 1024, 'x');
        QCOMPARE(rawExchange(f.port, huge), QByteArray());
        // Sends half a head and stalls: dropped when its time is up (300 ms here).
        QCOMPARE(rawExchange(f.port, "GET / HTTP/1.1\r\nOrigin: chrome-ext"), QByteArray());
    }

    void malformedFramesGetTheGenericReply() {
        BridgeFixture f;
        Client c(f.port, extensionOrigin());
        const std::string generic =
            Json{{"id", nullptr}, {"error", "badRequest"}, {"message", kGeneric}}.dump();
        c.socket.sendTextMessage(u"this is not json"_s);
        QCOMPARE(dumpOf(c.waitReply(nullptr)), generic);
        c.socket.sendTextMessage(u"[1,2,3]"_s);
        QCOMPARE(dumpOf(c.waitReply(nullptr)), generic);
        c.socket.sendBinaryMessage("{\"id\":1,\"type\":\"ping\"}");
        QCOMPARE(dumpOf(c.waitReply(nullptr)), generic);
        // Still open, and an id of any kind comes back unchanged, a list or an object as well.
        QCOMPARE(dumpOf(c.request({{"type", "ping"}})), std::string(R"({"id":1,"ok":true})"));
        Json nested = 1;
        for (int depth = 2; depth <= 64; ++depth) // with the message itself, as deep as a message may go
            nested = Json::array({nested});
        for (const Json& id : {Json("x\"y"), Json(true), Json(-2.5), Json::array({1, "a"}),
                               Json{{"n", Json::array({Json{{"m", nullptr}}})}}, nested}) {
            c.send({{"id", id}, {"type", "ping"}});
            QCOMPARE(dumpOf(c.waitReply(id)), Json({{"id", id}, {"ok", true}}).dump());
        }
        // Text that is not UTF-8 breaks the protocol rather than the request.
        RawWebSocket raw(f.port);
        raw.write(openingHandshake(extensionOrigin().toLatin1()) + clientFrame("{\"id\":\"\xc3\x28\"}"));
        const QList<ServerFrame> frames = raw.waitFrames(1);
        QCOMPARE(frames.size(), 1);
        QCOMPARE(frames[0].closeCode(), 1007);
    }

    // Nesting far past any real request is refused while parsing, before anything copies or prints it,
    // and the connection goes on answering.
    void deepNestingGetsTheGenericReply_data() {
        QTest::addColumn<QByteArray>("message");
        const QByteArray open30k(30000, '['), close30k(30000, ']');
        QTest::newRow("id 30,000 deep") << R"({"type":"ping","id":)" + open30k + close30k + "}";
        QTest::newRow("type 30,000 deep") << R"({"id":1,"type":)" + open30k + close30k + "}";
        QTest::newRow("objects under another key") << R"({"id":1,"type":"codes","accountIds":)" +
                                                          QByteArray(R"({"a":)").repeated(10000) + "1" +
                                                          QByteArray("}").repeated(10001);
        QTest::newRow("id 60,000 deep, never closed") << R"({"type":"ping","id":)" + QByteArray(60000, '[');
        QTest::newRow("id 65 deep") << R"({"type":"ping","id":)" + QByteArray(64, '[') + QByteArray(64, ']') +
                                           "}";
    }
    void deepNestingGetsTheGenericReply() {
        QFETCH(QByteArray, message);
        BridgeFixture f;
        Client c(f.port, extensionOrigin());
        c.socket.sendTextMessage(QString::fromLatin1(message));
        QCOMPARE(dumpOf(c.waitReply(nullptr)),
                 Json({{"id", nullptr}, {"error", "badRequest"}, {"message", kGeneric}}).dump());
        QCOMPARE(dumpOf(c.request({{"type", "ping"}})), std::string(R"({"id":1,"ok":true})"));
    }

    // Messages up to 64 KiB are read; a longer one, in one frame or in several, closes the connection
    // with "message too big" before it is buffered, and the server goes on serving others.
    void messagesAreCappedAt64KiB() {
        BridgeFixture f;
        const auto padded = [](qsizetype size) {
            const QByteArray head = "{\"id\":\"big\",\"type\":\"ping\",\"pad\":\"";
            return head + QByteArray(size - head.size() - 2, 'x') + "\"}";
        };
        {
            RawWebSocket raw(f.port);
            raw.write(openingHandshake(extensionOrigin().toLatin1()));
            raw.write(clientFrame(padded(64 * 1024)));
            const QList<ServerFrame> frames = raw.waitFrames(1);
            QCOMPARE(frames.size(), 1);
            QCOMPARE(frames[0].payload, QByteArray(R"({"id":"big","ok":true})"));
        }
        const QByteArray tooBig = padded(64 * 1024 + 1);
        const QByteArray firstHalf = tooBig.first(40000), secondHalf = tooBig.sliced(40000);
        QByteArray fragmented = clientFrame(firstHalf, 0x1);
        fragmented[0] = char(0x01); // not final
        fragmented += clientFrame(secondHalf, 0x0);
        for (const QByteArray& frames : {clientFrame(tooBig), fragmented}) {
            RawWebSocket raw(f.port);
            raw.write(openingHandshake(extensionOrigin().toLatin1()));
            raw.write(frames);
            const QList<ServerFrame> got = raw.waitFrames(1);
            QCOMPARE(got.size(), 1);
            QCOMPARE(got[0].closeCode(), 1009);
            QVERIFY(raw.waitClosed());
        }
        Client c(f.port, extensionOrigin());
        QCOMPARE(dumpOf(c.request({{"type", "ping"}})), std::string(R"({"id":1,"ok":true})"));
    }

    // Requests sent in one burst, more than the connection buffers at once, all get their replies in
    // order: the connection goes on reading after its buffer was full with a frame cut at its end.
    void aBurstOfRequestsIsAnsweredInFull_data() {
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("padding");
        QTest::newRow("2,000 small") << 2000 << 80;
        QTest::newRow("40 near the cap") << 40 << 60000;
    }
    void aBurstOfRequestsIsAnsweredInFull() {
        QFETCH(int, requests);
        QFETCH(int, padding);
        BridgeFixture f;
        RawWebSocket raw(f.port);
        QByteArray burst = openingHandshake(extensionOrigin().toLatin1());
        for (int i = 0; i < requests; ++i)
            burst += clientFrame("{\"type\":\"ping\",\"id\":\"" + QByteArray::number(i) + ':' +
                                 QByteArray(padding, 'x') + "\"}");
        raw.write(burst);
        for (int round = 0; round < 4 && raw.frames.size() < requests; ++round)
            raw.waitFrames(requests);
        QCOMPARE(raw.frames.size(), requests);
        for (int i : {0, requests / 2, requests - 1})
            QVERIFY(raw.frames[i].payload.startsWith("{\"id\":\"" + QByteArray::number(i) + ":x"));
    }

    // Clients must mask their frames; one that doesn't is closed with "protocol error".
    void unmaskedFramesCloseTheConnection() {
        BridgeFixture f;
        RawWebSocket raw(f.port);
        raw.write(openingHandshake(extensionOrigin().toLatin1()));
        raw.write(clientFrame(R"({"id":1,"type":"ping"})", 0x1, false));
        const QList<ServerFrame> frames = raw.waitFrames(1);
        QCOMPARE(raw.statusLine(), QByteArray("HTTP/1.1 101 Switching Protocols"));
        QCOMPARE(frames.size(), 1);
        QCOMPARE(frames[0].closeCode(), 1002);
        QVERIFY(raw.waitClosed());
    }

    // A client may send its first frames in the same packet as the handshake.
    void framesInTheHandshakePacketAreAnswered() {
        BridgeFixture f;
        RawWebSocket raw(f.port);
        raw.write(openingHandshake(extensionOrigin().toLatin1()) + clientFrame(R"({"id":1,"type":"ping"})") +
                  clientFrame(R"({"id":2,"type":"ping"})"));
        const QList<ServerFrame> frames = raw.waitFrames(2);
        QCOMPARE(frames.size(), 2);
        QCOMPARE(frames[0].payload, QByteArray(R"({"id":1,"ok":true})"));
        QCOMPARE(frames[1].payload, QByteArray(R"({"id":2,"ok":true})"));
    }

    void pingTellsWhetherUnlocked() {
        BridgeFixture f;
        Client c(f.port, extensionOrigin());
        c.send({{"id", 7}, {"type", "ping"}});
        QCOMPARE(dumpOf(c.waitReply(7)), std::string(R"({"id":7,"ok":true})"));
        const std::string locked =
            R"({"id":7,"error":"locked","message":"Zendari Auth is locked. Unlock it, then try again."})";
        f.host.isLocked = true;
        c.send({{"id", 7}, {"type", "ping"}});
        QCOMPARE(dumpOf(c.waitReply(7)), locked);
        f.host.isLocked = false;
        f.host.hasVault = false;
        c.send({{"id", 7}, {"type", "pair"}});
        QCOMPARE(dumpOf(c.waitReply(7)), locked);
    }

    void requestsNeedAToken() {
        BridgeFixture f;
        Client a(f.port, extensionOrigin('a')), b(f.port, extensionOrigin('b'));
        const QString tokenA = f.pair(a);
        QCOMPARE(tokenA.size(), 64);
        const std::string notPaired = "This browser isn't paired with Zendari Auth.";
        for (const Json& token : {Json(), Json(12345), Json(""), Json(tokenA.toStdString())}) {
            Json request{{"type", "accounts"}};
            if (!token.is_null())
                request["token"] = token;
            const Json reply = b.request(request); // b's origin was never paired, even with a's token
            QCOMPARE(reply["error"].get<std::string>(), std::string("notPaired"));
            QCOMPARE(reply["message"].get<std::string>(), notPaired);
        }
        QVERIFY(a.request({{"type", "accounts"}, {"token", tokenA.toStdString()}}).contains("accounts"));

        const Json noType = a.request({{"token", tokenA.toStdString()}});
        QCOMPARE(noType["message"].get<std::string>(), std::string("Unknown request \"null\"."));
        const Json unknown = a.request({{"type", "frobnicate"}, {"token", tokenA.toStdString()}});
        QCOMPARE(dumpOf(unknown), Json({{"id", unknown["id"]},
                                        {"error", "badRequest"},
                                        {"message", "Unknown request \"frobnicate\"."}})
                                      .dump());
        // A type that is not text is written in as JSON, after the lock and the token like any other.
        const Json listType = a.request({{"type", Json::array({"ping"})}, {"token", tokenA.toStdString()}});
        QCOMPARE(listType["message"].get<std::string>(), std::string(R"(Unknown request "["ping"]".)"));
        QCOMPARE(b.request({{"type", Json::array({"ping"})}})["error"].get<std::string>(),
                 std::string("notPaired"));
        f.host.isLocked = true;
        QCOMPARE(a.request({{"type", Json{{"t", 1}}}})["error"].get<std::string>(), std::string("locked"));
    }

    void accountsAndCodes() {
        BridgeFixture f;
        const AccountPtr totp = f.addAccount(u"alice"_s);
        totp->domains = {u"example.com"_s};
        const AccountPtr hotp = f.addAccount(u"bob"_s, OtpType::hotp, u"JBSWY3DPEHPK3PXP"_s);
        Client c(f.port, extensionOrigin());
        const std::string token = f.pair(c).toStdString();

        const Json accounts = c.request({{"type", "accounts"}, {"token", token}});
        const std::string expected = Json{{"id", accounts["id"]},
                                          {"accounts",
                                           {{{"id", totp->id.toStdString()},
                                             {"type", "totp"},
                                             {"issuer", "Issuer"},
                                             {"label", "alice"},
                                             {"domains", {"example.com"}}},
                                            {{"id", hotp->id.toStdString()},
                                             {"type", "hotp"},
                                             {"issuer", "Issuer"},
                                             {"label", "bob"},
                                             {"domains", Json::array()}}}}}
                                         .dump();
        QCOMPARE(dumpOf(accounts), expected);
        QVERIFY(accounts.dump().find("GEZDGNBV") == std::string::npos);
        QVERIFY(accounts.dump().find("JBSWY3DP") == std::string::npos);

        // At a whole step boundary 30 seconds are left; a second before it, 1.
        f.clock->current = fromUnixSeconds(60);
        Json code = c.request({{"type", "code"}, {"token", token}, {"accountId", totp->id.toStdString()}});
        QCOMPARE(dumpOf(code), Json({{"id", code["id"]},
                                     {"code", totp->codeAt(fromUnixSeconds(60)).toStdString()},
                                     {"secondsLeft", 30}})
                                   .dump());
        f.clock->current = fromUnixSeconds(89);
        code = c.request({{"type", "code"}, {"token", token}, {"accountId", totp->id.toStdString()}});
        QCOMPARE(code["secondsLeft"].get<int>(), 1);

        // Counter-based: each request uses one counter value, saved.
        f.host.calls.clear();
        const Json first =
            c.request({{"type", "code"}, {"token", token}, {"accountId", hotp->id.toStdString()}});
        const Json second =
            c.request({{"type", "code"}, {"token", token}, {"accountId", hotp->id.toStdString()}});
        QCOMPARE(dumpOf(first),
                 Json({{"id", first["id"]}, {"code", "282760"}, {"secondsLeft", nullptr}}).dump());
        QCOMPARE(second["code"].get<std::string>(), std::string("996554"));
        QCOMPARE(hotp->counter, 2);
        QCOMPARE(f.host.calls, (QStringList{u"vaultChanged"_s, u"vaultChanged"_s}));
        auto reopened = openVault(f.host.storage, f.host.dir.path());
        waitForTask(reopened->load());
        QCOMPARE(reopened->accounts[1]->counter, 2);

        f.clock->current += 10s; // out of the rate limit's second
        const Json missing = c.request({{"type", "code"}, {"token", token}, {"accountId", "nope"}});
        QCOMPARE(missing["error"].get<std::string>(), std::string("notFound"));
        QCOMPARE(missing["message"].get<std::string>(),
                 std::string("That account isn't in Zendari Auth any more."));

        const Json codes =
            c.request({{"type", "codes"},
                       {"token", token},
                       {"accountIds", {hotp->id.toStdString(), "nope", totp->id.toStdString()}}});
        QCOMPARE(codes["codes"].size(), 1u);
        QVERIFY(codes["codes"].contains(totp->id.toStdString()));
        QCOMPARE(hotp->counter, 2); // "codes" never advances a counter
        const Json empty = c.request({{"type", "codes"}, {"token", token}, {"accountIds", Json::array()}});
        QCOMPARE(dumpOf(empty["codes"]), std::string("{}"));
        const Json wrongType = c.request({{"type", "codes"}, {"token", token}, {"accountIds", "all"}});
        QCOMPARE(wrongType["message"].get<std::string>(), kGeneric);
    }

    void openAndSetDomain() {
        BridgeFixture f;
        const AccountPtr a = f.addAccount(u"alice"_s);
        Client c(f.port, extensionOrigin());
        const std::string token = f.pair(c).toStdString();
        f.host.calls.clear();

        QCOMPARE(dumpOf(c.request({{"type", "open"}, {"token", token}, {"screen", "settings"}})).substr(8),
                 std::string(R"("ok":true})"));
        QCOMPARE(f.host.calls, QStringList{u"openScreen settings"_s});
        const Json unknownScreen = c.request({{"type", "open"}, {"token", token}, {"screen", "home"}});
        QCOMPARE(unknownScreen["message"].get<std::string>(), std::string("Unknown screen."));

        f.host.calls.clear();
        for (int i = 0; i < 2; ++i) {
            const Json r = c.request({{"type", "setDomain"},
                                      {"token", token},
                                      {"accountId", a->id.toStdString()},
                                      {"domain", "WWW.Example.COM"}});
            QCOMPARE(dumpOf(r["ok"]), dumpOf(Json(true)));
        }
        QCOMPARE(a->domains, QStringList{u"example.com"_s});
        QCOMPARE(f.host.calls, QStringList{u"vaultChanged"_s}); // the second changed nothing
        const Json blank = c.request({{"type", "setDomain"},
                                      {"token", token},
                                      {"accountId", a->id.toStdString()},
                                      {"domain", "www."}});
        QCOMPARE(blank["message"].get<std::string>(), std::string("No website given."));
        const Json noDomain =
            c.request({{"type", "setDomain"}, {"token", token}, {"accountId", a->id.toStdString()}});
        QCOMPARE(noDomain["message"].get<std::string>(), kGeneric);
        const Json gone =
            c.request({{"type", "setDomain"}, {"token", token}, {"accountId", "x"}, {"domain", "a.com"}});
        QCOMPARE(gone["error"].get<std::string>(), std::string("notFound"));
    }

    void addAsksTheUser() {
        BridgeFixture f;
        f.addAccount(u"existing"_s, OtpType::totp, u"JBSWY3DPEHPK3PXP"_s);
        Client c(f.port, extensionOrigin());
        const std::string token = f.pair(c).toStdString();
        f.host.calls.clear();

        // The same key, written differently: a duplicate, and no dialog.
        Json r = c.request({{"type", "add"},
                            {"token", token},
                            {"uri", "otpauth://totp/Other:x?secret=jbsw y3dp ehpk 3pxp=="}});
        QCOMPARE(dumpOf(r), Json({{"id", r["id"]}, {"accepted", false}, {"reason", "duplicate"}}).dump());
        QVERIFY(f.host.calls.isEmpty());

        f.host.confirmAnswer = false;
        r = c.request({{"type", "add"}, {"token", token}, {"uri", "otpauth://totp/New:n?secret=GEZDGNBV"}});
        QCOMPARE(dumpOf(r), Json({{"id", r["id"]}, {"accepted", false}, {"reason", "declined"}}).dump());
        QCOMPARE(f.host.vaultStore->accounts.size(), 1);

        f.host.confirmAnswer = true;
        f.host.editOnConfirm = true;
        r = c.request({{"type", "add"},
                       {"token", token},
                       {"uri", "otpauth://totp/New:n?secret=GEZDGNBV"},
                       {"domain", "www.New.example"}});
        QCOMPARE(f.host.confirmedAccounts.last()->domains,
                 QStringList{u"new.example"_s}); // filled in before the dialog
        QCOMPARE(dumpOf(r["accepted"]), dumpOf(Json(true)));
        QCOMPARE(r["accountId"].get<std::string>(), f.host.vaultStore->accounts.last()->id.toStdString());
        QCOMPARE(f.host.vaultStore->accounts.last()->label, u"edited"_s);
        QVERIFY(f.host.calls.contains(u"vaultChanged"_s));

        const Json bad = c.request(
            {{"type", "add"}, {"token", token}, {"uri", "otpauth://totp/x?digits=9&secret=GEZDGNBV"}});
        QCOMPARE(dumpOf(bad),
                 Json({{"id", bad["id"]}, {"error", "badRequest"}, {"message", "Digits must be 6, 7 or 8."}})
                     .dump());
        const Json notText = c.request({{"type", "add"}, {"token", token}, {"uri", 5}});
        QCOMPARE(notText["message"].get<std::string>(), kGeneric);
    }

    void aWaitingAddHoldsUpNothing() {
        BridgeFixture f;
        Client c(f.port, extensionOrigin());
        const std::string token = f.pair(c).toStdString();
        AsyncEvent release;
        f.host.holdConfirmation = &release;
        c.send({{"id", "add"},
                {"type", "add"},
                {"token", token},
                {"uri", "otpauth://totp/New:n?secret=GEZDGNBV"}});
        QVERIFY(QTest::qWaitFor([&] { return !f.host.confirmedAccounts.isEmpty(); }, 5000));
        QCOMPARE(dumpOf(c.request({{"type", "ping"}})["ok"]),
                 dumpOf(Json(true))); // answered while the dialog is open
        release.set();
        QCOMPARE(dumpOf(c.waitReply("add")["accepted"]), dumpOf(Json(true)));
    }

    void pairing() {
        BridgeFixture f;
        Client a(f.port, extensionOrigin('a')), b(f.port, extensionOrigin('b'));
        const std::string wrongCode = "That code doesn't match. Check the code shown in Zendari Auth.";
        const std::string closed = "Pairing timed out or was closed. Start pairing again.";

        // A code with nothing pending.
        QCOMPARE(a.request({{"type", "pair"}, {"code", "123456"}})["message"].get<std::string>(), closed);

        // Two wrong codes, then the right one.
        const Json started = a.request({{"type", "pair"}});
        QCOMPARE(dumpOf(started), Json({{"id", started["id"]}, {"pending", true}}).dump());
        const QString code = f.host.shownCodes.last();
        QVERIFY(QRegularExpression(u"^[0-9]{6}$"_s).match(code).hasMatch());
        const std::string wrong = code == u"000000" ? "000001" : "000000";
        for (int i = 0; i < 2; ++i) {
            const Json r = a.request({{"type", "pair"}, {"code", wrong}});
            QCOMPARE(r["error"].get<std::string>(), std::string("wrongCode"));
            QCOMPARE(r["message"].get<std::string>(), wrongCode);
        }
        f.host.calls.clear();
        const Json done = a.request({{"type", "pair"}, {"code", code.toStdString()}});
        QCOMPARE(done.size(), 2u);
        QCOMPARE(f.host.calls, QStringList{u"hidePairingCode"_s});
        const Json stored = f.host.vaultStore->settings["bridgePairings"];
        QCOMPARE(stored.size(), 1u);
        QCOMPARE(stored[0]["origin"].get<std::string>(), extensionOrigin('a').toStdString());
        QCOMPARE(dumpOf(stored[0]["token"]), dumpOf(done["token"]));
        QVERIFY(parseIso8601(QString::fromStdString(stored[0]["pairedAt"])).has_value());
        QVERIFY(!f.server->pendingOrigin());

        // Three wrong codes end the pairing.
        a.request({{"type", "pair"}});
        for (int i = 0; i < 2; ++i)
            a.request({{"type", "pair"}, {"code", "abc"}});
        const Json third = a.request({{"type", "pair"}, {"code", "abc"}});
        QCOMPARE(dumpOf(third), Json({{"id", third["id"]},
                                      {"error", "pairing"},
                                      {"message", "Three wrong codes. Start pairing again."}})
                                    .dump());
        QCOMPARE(a.request({{"type", "pair"}, {"code", f.host.shownCodes.last().toStdString()}})["message"]
                     .get<std::string>(),
                 closed);

        // While one origin's dialog is up, another can neither replace it nor use it.
        f.clock->current += 2min;
        a.request({{"type", "pair"}});
        const QString codeA = f.host.shownCodes.last();
        f.host.calls.clear();
        const Json refused = b.request({{"type", "pair"}});
        QCOMPARE(dumpOf(refused),
                 Json({{"id", refused["id"]}, {"error", "rateLimited"}, {"message", "Too many requests."}})
                     .dump());
        QCOMPARE(b.request({{"type", "pair"}, {"code", codeA.toStdString()}})["message"].get<std::string>(),
                 closed);
        QVERIFY(f.host.calls.isEmpty()); // a's dialog stayed
        QCOMPARE(f.server->pendingOrigin(), std::optional(extensionOrigin('a')));
        QVERIFY(a.request({{"type", "pair"}, {"code", codeA.toStdString()}}).contains("token"));
        // Once it is closed (here by a right code; Cancel does the same), b may start.
        b.request({{"type", "pair"}});
        QVERIFY(b.request({{"type", "pair"}, {"code", f.host.shownCodes.last().toStdString()}})
                    .contains("token"));
        b.request({{"type", "pair"}});
        f.server->cancelPairing();
        QCOMPARE(dumpOf(a.request({{"type", "pair"}})["pending"]), dumpOf(Json(true)));
    }

    // A dialog stays up long enough to be read: its own origin asking again within ten seconds keeps
    // the code and its wrong guesses; later, a new code replaces it.
    void aPairingDialogIsNotReplacedBeforeItCanBeRead() {
        BridgeFixture f;
        Client a(f.port, extensionOrigin('a'));
        a.request({{"type", "pair"}});
        const QString code = f.host.shownCodes.last();
        const std::string wrong = code == u"000000" ? "000001" : "000000";
        a.request({{"type", "pair"}, {"code", wrong}});
        a.request({{"type", "pair"}, {"code", wrong}});
        f.clock->current += 9s;
        QCOMPARE(dumpOf(a.request({{"type", "pair"}})["pending"]), dumpOf(Json(true)));
        QCOMPARE(f.host.shownCodes, QStringList{code});
        QCOMPARE(a.request({{"type", "pair"}, {"code", wrong}})["message"].get<std::string>(),
                 std::string("Three wrong codes. Start pairing again.")); // the guesses still counted

        a.request({{"type", "pair"}});
        f.clock->current += 10s;
        f.host.calls.clear();
        a.request({{"type", "pair"}});
        QCOMPARE(f.host.calls, QStringList{u"showPairingCode"_s});
        QCOMPARE(f.host.shownCodes.size(), 3);
        QCOMPARE(a.request({{"type", "pair"}, {"code", wrong}})["error"].get<std::string>(),
                 std::string("wrongCode")); // a fresh count of three
    }

    // A pairing nobody finishes ends after five minutes: its dialog closes, its code stops working, and
    // another origin may start one. A code that comes after the five minutes, before the timer has
    // looked, is refused all the same.
    void aPendingPairingEndsAfterFiveMinutes() {
        BridgeFixture f;
        Client a(f.port, extensionOrigin('a'));
        const std::string closed = "Pairing timed out or was closed. Start pairing again.";
        a.request({{"type", "pair"}});
        const std::string code = f.host.shownCodes.last().toStdString();
        f.clock->current += 5min - 1us;
        f.sweep();
        Client b(f.port, extensionOrigin('b'));
        QCOMPARE(f.server->pendingOrigin(), std::optional(extensionOrigin('a')));
        QCOMPARE(b.request({{"type", "pair"}})["error"].get<std::string>(), std::string("rateLimited"));

        f.host.calls.clear();
        f.clock->current += 1us;
        f.sweep();
        QCOMPARE(f.host.calls, QStringList{u"hidePairingCode"_s});
        QVERIFY(!f.server->pendingOrigin());
        // Its connection, idle all that time and no longer pairing, was closed too.
        QVERIFY(QTest::qWaitFor([&] { return a.socket.state() == QAbstractSocket::UnconnectedState; }, 5000));
        Client again(f.port, extensionOrigin('a'));
        QCOMPARE(again.request({{"type", "pair"}, {"code", code}})["message"].get<std::string>(), closed);
        QCOMPARE(dumpOf(b.request({{"type", "pair"}})["pending"]), dumpOf(Json(true)));

        f.clock->current += 5min;
        f.host.calls.clear();
        QCOMPARE(b.request({{"type", "pair"}, {"code", f.host.shownCodes.last().toStdString()}})["message"]
                     .get<std::string>(),
                 closed);
        QCOMPARE(f.host.calls, QStringList{u"hidePairingCode"_s});
    }

    // The server looks at its time-outs on its own while a pairing is pending.
    void theTimerEndsAPairingOnItsOwn() {
        BridgeFixture f([](BridgeOptions& o) { o.sweepInterval = 10ms; });
        Client a(f.port, extensionOrigin('a'));
        a.request({{"type", "pair"}});
        f.clock->current += 5min;
        QVERIFY(QTest::qWaitFor([&] { return !f.server->pendingOrigin(); }, 5000));
        QCOMPARE(f.host.calls.last(), u"hidePairingCode"_s);
    }

    // New pairings: at most three a minute per origin and from six origins overall; beyond that the rate-limit reply
    // until the minute has passed, with whatever was pending left as it was.
    void newPairingsAreLimited_data() {
        QTest::addColumn<int>("origins");
        QTest::addColumn<int>("allowed");
        QTest::newRow("one origin") << 1 << 3;
        QTest::newRow("many origins") << 8 << 6;
    }
    void newPairingsAreLimited() {
        QFETCH(int, origins);
        QFETCH(int, allowed);
        BridgeFixture f;
        std::vector<std::unique_ptr<Client>> clients;
        for (int i = 0; i < origins; ++i)
            clients.push_back(std::make_unique<Client>(f.port, extensionOrigin(char('a' + i))));
        const Timestamp first = f.clock->current;
        // Each start is closed again at once (as by Cancel), so only the limits can refuse.
        auto start = [&](int n) {
            f.server->cancelPairing();
            const Json r = clients[std::size_t(n % origins)]->request({{"type", "pair"}});
            return r.contains("pending") ? std::string("pending") : r["error"].get<std::string>();
        };
        for (int n = 0; n < allowed; ++n) {
            QCOMPARE(start(n), std::string("pending"));
            f.clock->current += 1s;
        }
        QCOMPARE(start(allowed), std::string("rateLimited"));
        QCOMPARE(f.host.shownCodes.size(), allowed);
        f.clock->current = first + 1min; // the first start is exactly a minute old: it still counts
        QCOMPARE(start(allowed), std::string("rateLimited"));
        f.clock->current += 1us;
        QCOMPARE(start(allowed), std::string("pending"));
    }

    void aLeadingZeroMustBeSentAsText() {
        BridgeFixture f;
        Client a(f.port, extensionOrigin());
        // Start pairings until the code begins with 0 (about one in ten).
        for (int i = 0; i < 300 && !f.host.shownCodes.value(f.host.shownCodes.size() - 1).startsWith(u'0');
             ++i) {
            f.clock->current += 1min; // out of the pairing limits
            a.request({{"type", "pair"}});
        }
        const QString code = f.host.shownCodes.last();
        QVERIFY(code.startsWith(u'0'));
        QCOMPARE(a.request({{"type", "pair"}, {"code", code.toInt()}})["error"].get<std::string>(),
                 std::string("wrongCode"));
        QVERIFY(a.request({{"type", "pair"}, {"code", code.toStdString()}}).contains("token"));
    }

    void rePairingAndUnpairing() {
        BridgeFixture f;
        Client a(f.port, extensionOrigin('a')), b(f.port, extensionOrigin('b'));
        const std::string oldToken = f.pair(a).toStdString();
        const std::string tokenB = f.pair(b).toStdString();
        const std::string newToken = f.pair(a).toStdString();
        QVERIFY(oldToken != newToken);
        QCOMPARE(f.server->pairedOrigins(), (QStringList{extensionOrigin('b'), extensionOrigin('a')}));
        QCOMPARE(a.request({{"type", "accounts"}, {"token", oldToken}})["error"].get<std::string>(),
                 std::string("notPaired"));
        QVERIFY(a.request({{"type", "accounts"}, {"token", newToken}}).contains("accounts"));

        waitForTask(f.server->unpair(extensionOrigin('a')));
        QCOMPARE(f.server->pairedOrigins(), QStringList{extensionOrigin('b')});
        QCOMPARE(a.request({{"type", "accounts"}, {"token", newToken}})["error"].get<std::string>(),
                 std::string("notPaired"));
        QVERIFY(b.request({{"type", "accounts"}, {"token", tokenB}}).contains("accounts"));
        auto reopened = openVault(f.host.storage, f.host.dir.path());
        waitForTask(reopened->load());
        QCOMPARE(reopened->settings["bridgePairings"].size(), 1u); // saved
    }

    void rateLimitPerOrigin() {
        BridgeFixture f;
        const AccountPtr acct = f.addAccount(u"alice"_s);
        Client a1(f.port, extensionOrigin('a')), a2(f.port, extensionOrigin('a')),
            b(f.port, extensionOrigin('b'));
        const std::string tokenA = f.pair(a1).toStdString(), tokenB = f.pair(b).toStdString();
        auto code = [&](Client& c, const std::string& token) {
            const Json r =
                c.request({{"type", "code"}, {"token", token}, {"accountId", acct->id.toStdString()}});
            return r.contains("code") ? std::string("served") : r["message"].get<std::string>();
        };
        // Five served across both connections of origin a, in the same instant; the sixth is refused.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(code(i % 2 ? a2 : a1, tokenA), std::string("served"));
        QCOMPARE(code(a2, tokenA), std::string("Too many requests."));
        QCOMPARE(code(b, tokenB), std::string("served")); // another origin has its own five
        // "codes" counts too, even one whose fields are wrong; other requests don't.
        QCOMPARE(dumpOf(a1.request(
                     {{"type", "codes"}, {"token", tokenA}, {"accountIds", Json::array()}})["error"]),
                 dumpOf(Json("rateLimited")));
        QCOMPARE(dumpOf(a1.request({{"type", "codes"}, {"token", tokenA}, {"accountIds", "x"}})["error"]),
                 dumpOf(Json("rateLimited")));
        QVERIFY(a1.request({{"type", "accounts"}, {"token", tokenA}}).contains("accounts"));
        // Exactly one second later the old ones still count; a microsecond after, they are gone.
        f.clock->current += 1s;
        QCOMPARE(code(a1, tokenA), std::string("Too many requests."));
        f.clock->current += 1us;
        QCOMPARE(code(a1, tokenA), std::string("served"));
        // Origins whose requests have all left the window are forgotten (b's here).
        f.clock->current += 2min;
        QCOMPARE(code(a1, tokenA), std::string("served"));
        QCOMPARE(f.server->rememberedOrigins(), 1);
    }

    // One account that can't make a code is left out of "codes"; the others are answered.
    void codesLeaveOutAnAccountThatCantMakeOne() {
        BridgeFixture f;
        const AccountPtr good = f.addAccount(u"good"_s);
        const AccountPtr badKey = f.addAccount(u"bad key"_s, OtpType::totp, u"!!!!"_s);
        const AccountPtr badStep = f.addAccount(u"bad step"_s);
        badStep->period = 0;
        Client c(f.port, extensionOrigin());
        const std::string token = f.pair(c).toStdString();
        const Json r = c.request(
            {{"type", "codes"},
             {"token", token},
             {"accountIds", {badKey->id.toStdString(), good->id.toStdString(), badStep->id.toStdString()}}});
        QCOMPARE(r["codes"].size(), 1u);
        QCOMPARE(r["codes"][good->id.toStdString()]["code"].get<std::string>(),
                 good->codeAt(f.clock->current).toStdString());
        const Json single =
            c.request({{"type", "code"}, {"token", token}, {"accountId", badStep->id.toStdString()}});
        QCOMPARE(single["error"].get<std::string>(), std::string("badRequest"));
    }

    // Entries another tool left in the stored pairings, that aren't pairings, break nobody's pairing
    // and stay where they are.
    void strayStoredPairingsAreKept() {
        BridgeFixture f;
        const Json stray = Json::array({5, "text", nullptr, Json::array({1}), Json{{"token", "t"}}});
        f.host.vaultStore->settings["bridgePairings"] = stray;
        Client c(f.port, extensionOrigin());
        const std::string token = f.pair(c).toStdString();
        QCOMPARE(token.size(), 64u);
        QVERIFY(c.request({{"type", "accounts"}, {"token", token}}).contains("accounts"));
        const Json stored = f.host.vaultStore->settings["bridgePairings"];
        QCOMPARE(stored.size(), stray.size() + 1);
        QCOMPARE(dumpOf(Json(std::vector<Json>(stored.begin(), stored.end() - 1))), dumpOf(stray));
        QCOMPARE(f.server->pairedOrigins(), QStringList{extensionOrigin()});
    }

    // At most 64 connections are open. Beyond that a client still sending its head makes room; when all
    // 64 are paired WebSockets, a new connection is closed at once, and opens again once one has gone.
    void openConnectionsAreCapped() {
        BridgeFixture f;
        RawWebSocket slow(f.port);
        slow.write("GET / HTTP/1.1\r\n");
        std::vector<std::unique_ptr<Client>> clients;
        for (int i = 0; i < 64; ++i)
            clients.push_back(std::make_unique<Client>(f.port, extensionOrigin()));
        QVERIFY(slow.waitClosed()); // made room for the 64th
        QCOMPARE(f.server->openConnections(), 64);
        const std::string token = f.pair(*clients.front()).toStdString();
        for (auto& client : clients)
            QVERIFY(client->request({{"type", "accounts"}, {"token", token}}).contains("accounts"));

        RawWebSocket refused(f.port);
        refused.write(openingHandshake(extensionOrigin().toLatin1()));
        QVERIFY(refused.waitClosed());
        QCOMPARE(refused.waitFrames(1).size(), 0);
        QCOMPARE(refused.statusLine(), QByteArray());
        QCOMPARE(dumpOf(clients.front()->request({{"type", "ping"}})["ok"]), dumpOf(Json(true)));

        clients.pop_back();
        QVERIFY(QTest::qWaitFor([&] { return f.server->openConnections() == 63; }, 5000));
        Client again(f.port, extensionOrigin());
        QCOMPARE(dumpOf(again.request({{"type", "ping"}})["ok"]), dumpOf(Json(true)));
    }

    // Whatever other local clients do with the 64 connections, a paired extension gets in and is
    // answered: at the cap, the unpaired WebSocket idle longest makes room, and a paired one never does.
    void aPairedExtensionAlwaysGetsIn() {
        BridgeFixture f;
        f.addAccount(u"alice"_s);
        Client extension(f.port, extensionOrigin('a'));
        const std::string token = f.pair(extension).toStdString();
        // Others claim the same origin and others; they upgrade, then send nothing or only pings.
        std::vector<std::unique_ptr<RawWebSocket>> others;
        auto flood = [&](int count) {
            for (int i = 0; i < count; ++i) {
                auto raw = std::make_unique<RawWebSocket>(f.port);
                raw->write(openingHandshake(extensionOrigin(char('a' + i % 3)).toLatin1()) +
                           (i % 2 ? clientFrame(R"({"type":"ping"})") : QByteArray()));
                QVERIFY(upgraded(*raw, i % 2));
                others.push_back(std::move(raw));
            }
        };
        flood(100);
        QCOMPARE(f.server->openConnections(), 64);
        QCOMPARE(extension.request({{"type", "accounts"}, {"token", token}})["accounts"].size(), 1u);

        // The extension opens a new connection among 63 others: it gets in, is answered, and, paired by
        // its token, stays while more keep coming.
        Client second(f.port, extensionOrigin('a'));
        QCOMPARE(second.request({{"type", "accounts"}, {"token", token}})["accounts"].size(), 1u);
        flood(100);
        QCOMPARE(f.server->openConnections(), 64);
        QCOMPARE(second.socket.state(), QAbstractSocket::ConnectedState);
        QCOMPARE(extension.request({{"type", "accounts"}, {"token", token}})["accounts"].size(), 1u);
        QCOMPARE(second.request({{"type", "accounts"}, {"token", token}})["accounts"].size(), 1u);
        // The oldest others made room first: all but the last 62 were closed.
        const QString expected = QString(qsizetype(others.size()) - 62, u'x') + QString(62, u'o');
        QString states;
        (void)QTest::qWaitFor(
            [&] {
                states.clear();
                for (const auto& other : others)
                    states += other->socket.state() == QAbstractSocket::ConnectedState ? u'o' : u'x';
                return states == expected;
            },
            5000);
        QCOMPARE(states, expected);
    }

    // An unpaired connection that has had no request answered for a minute is closed (1000); an answer
    // starts its minute again. A connection paired by its token stays, as does the one whose pairing is
    // pending, until that pairing ends or the origin is unpaired.
    void idleUnpairedConnectionsAreClosed() {
        BridgeFixture f;
        Client paired(f.port, extensionOrigin('a'));
        const std::string token = f.pair(paired).toStdString();
        Client pinger(f.port, extensionOrigin('b')), pairing(f.port, extensionOrigin('c'));
        RawWebSocket silent(f.port);
        silent.write(openingHandshake(extensionOrigin('d').toLatin1()));
        QVERIFY(upgraded(silent));
        QCOMPARE(f.server->openConnections(), 4);
        auto isOpen = [](Client& c) { return c.socket.state() == QAbstractSocket::ConnectedState; };
        auto waitShut = [](Client& c) {
            return QTest::qWaitFor([&] { return c.socket.state() == QAbstractSocket::UnconnectedState; }, 5000);
        };

        f.clock->current += 30s;
        pinger.request({{"type", "ping"}});
        pairing.request({{"type", "pair"}});
        f.clock->current += 30s - 1us;
        f.sweep();
        f.clock->current += 1us;
        QVERIFY(silent.socket.state() == QAbstractSocket::ConnectedState);
        f.sweep();
        QVERIFY(silent.waitClosed());
        silent.waitFrames(1);
        QCOMPARE(silent.frames.size(), 1);
        QCOMPARE(silent.frames[0].closeCode(), 1000);
        QVERIFY(isOpen(pinger) && isOpen(paired) && isOpen(pairing));

        f.clock->current += 30s;
        f.sweep();
        QVERIFY(waitShut(pinger));
        QVERIFY(isOpen(paired) && isOpen(pairing));

        f.clock->current += 4min; // the pairing ends at five minutes, and its connection is idle then
        f.sweep();
        QVERIFY(waitShut(pairing));
        QVERIFY(!f.server->pendingOrigin());
        QVERIFY(paired.request({{"type", "accounts"}, {"token", token}}).contains("accounts"));

        waitForTask(f.server->unpair(extensionOrigin('a')));
        f.clock->current += 1min;
        f.sweep();
        QVERIFY(waitShut(paired));
        QVERIFY(QTest::qWaitFor([&] { return f.server->openConnections() == 0; }, 5000));
    }

    // A client that sends requests and never reads the replies: once more than 1 MiB of them waits, its
    // frames are left unread, so the program holds no more than that; a client that catches up gets
    // every reply; one that stays over the bound for 30 seconds is closed with 1008. Others are served
    // meanwhile.
    void repliesLeftUnreadAreBounded() {
        BridgeFixture f;
        for (int i = 0; i < 200; ++i)
            f.addAccount(QString(300, u'x'));
        Client extension(f.port, extensionOrigin('a'));
        const std::string token = f.pair(extension).toStdString();
        const QByteArray request =
            clientFrame(Json{{"type", "accounts"}, {"token", token}}.dump().c_str());
        const qint64 replySize = qint64(extension.request({{"type", "accounts"}, {"token", token}}).dump().size());
        QVERIFY(replySize > 64 * 1024);

        RawWebSocket reader(f.port);
        reader.socket.setReadBufferSize(1); // takes nothing from the system until told
        reader.write(openingHandshake(extensionOrigin('a').toLatin1()));
        auto flood = [&](int count) {
            QByteArray frames;
            for (int i = 0; i < count; ++i)
                frames += request;
            reader.write(frames);
            QVERIFY(QTest::qWaitFor([&] { return f.server->unsentBytes() > 1024 * 1024; }, 5000));
            QTest::qWait(200); // what would come next, if reading went on
            QVERIFY2(f.server->unsentBytes() <= 1024 * 1024 + replySize + 16,
                     QByteArray::number(f.server->unsentBytes()).constData());
        };
        // About 12 MB of replies: more than the bound and what the system buffers between the two ends.
        flood(160);
        QVERIFY(extension.request({{"type", "accounts"}, {"token", token}}).contains("accounts"));

        // Catching up: every reply comes, and the time over the bound starts afresh.
        f.clock->current += 29s;
        f.sweep();
        reader.socket.setReadBufferSize(0);
        (void)QTest::qWaitFor([&] { return reader.waitFrames(0).size() >= 160; }, 30000);
        QCOMPARE(reader.frames.size(), 160);
        for (const ServerFrame& frame : std::as_const(reader.frames))
            QCOMPARE(frame.opcode, quint8(0x1));
        f.clock->current += 1s;
        f.sweep();
        QCOMPARE(reader.socket.state(), QAbstractSocket::ConnectedState);

        reader.frames.clear();
        reader.socket.setReadBufferSize(1);
        flood(160);
        f.clock->current += 30s - 1us;
        f.sweep();
        QCOMPARE(reader.socket.state(), QAbstractSocket::ConnectedState);
        f.clock->current += 1us;
        f.sweep();
        reader.socket.setReadBufferSize(0);
        QVERIFY(reader.waitClosed());
        reader.waitFrames(0);
        QVERIFY(!reader.frames.isEmpty());
        QCOMPARE(reader.frames.last().closeCode(), 1008);
        QVERIFY(extension.request({{"type", "accounts"}, {"token", token}}).contains("accounts"));
    }

    void ports() {
        QList<QTcpServer*> taken;
        auto cleanup = qScopeGuard([&] { qDeleteAll(taken); });
        for (quint16 p = 41984; p <= 41992; ++p) {
            taken.append(new QTcpServer);
            if (!taken.last()->listen(QHostAddress::LocalHost, p))
                QSKIP("a bridge port is in use on this machine");
        }
        RecordingHost host;
        BridgeServer first(host, std::make_shared<SystemClock>());
        QCOMPARE(waitForTask(first.start()), std::optional<quint16>(41993));
        QCOMPARE(first.port(), std::optional<quint16>(41993));
        BridgeServer second(host, std::make_shared<SystemClock>());
        QCOMPARE(waitForTask(second.start()), std::optional<quint16>());
        QCOMPARE(second.port(), std::optional<quint16>());
        first.stop();
        QCOMPARE(first.port(), std::optional<quint16>());
    }

    void slotKeepsOneServer() {
        RecordingHost host;
        BridgeSlot slot;
        BridgeOptions options;
        options.ports = {0};
        waitForTask(slot.startOnce(host, std::make_shared<SystemClock>(), options));
        BridgeServer* server = slot.server();
        QVERIFY(server && server->port());
        waitForTask(slot.startOnce(host, std::make_shared<SystemClock>(), options));
        QCOMPARE(slot.server(), server);
        slot.empty();
        QVERIFY(!slot.server());
    }

    void manyConnectionsAtOnce() {
        BridgeFixture f;
        for (int i = 0; i < 5; ++i)
            f.addAccount(QString::number(i));
        std::vector<std::unique_ptr<Client>> clients;
        std::vector<std::string> tokens;
        for (char o = 'a'; o < 'a' + 8; ++o) {
            clients.push_back(std::make_unique<Client>(f.port, extensionOrigin(o)));
            tokens.push_back(f.pair(*clients.back()).toStdString());
        }
        // 200 requests per connection, all sent before any reply is read.
        for (int n = 0; n < 200; ++n)
            for (std::size_t c = 0; c < clients.size(); ++c)
                clients[c]->send({{"id", n}, {"type", "accounts"}, {"token", tokens[c]}});
        for (auto& client : clients)
            for (int n = 0; n < 200; ++n)
                QCOMPARE(client->waitReply(n)["accounts"].size(), 5u);
        for (auto& client : clients)
            QVERIFY(client->received.isEmpty()); // nothing extra, nothing lost
    }

    void constantTimeEqualsAndHostOf() {
        QVERIFY(constantTimeEquals(u"abc"_s, u"abc"_s));
        QVERIFY(!constantTimeEquals(u"abc"_s, u"abd"_s));
        QVERIFY(!constantTimeEquals(u"abc"_s, u"abcd"_s));
        QVERIFY(constantTimeEquals(QString(), QString()));
        QCOMPARE(_hostOf(u"WWW.Example.com"_s), u"example.com"_s);
        QCOMPARE(_hostOf(u"www.www.a.com"_s), u"www.a.com"_s);
        QCOMPARE(_hostOf(u" https://a.com/x "_s), u" https://a.com/x "_s); // nothing else is touched
    }
};

QTEST_GUILESS_MAIN(TestBridge)
#include "test_bridge.moc"
