#include "core/error.h"
#include "httpproxy.h"
#include "httpserver.h"
#include "image/pngdecoder.h"
#include "net/bannerfetch.h"
#include "peakmemory.h"
#include "tmpdir.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTest>
#include <memory>

using orvy::net::fetchBanner;
using orvy::net::FetchLimits;
using orvy::test::HttpProxy;
using orvy::test::HttpServer;

namespace {

// The message of the orvy::Error fetchBanner throws, or "no error".
QString failureOf(const QString &url, const FetchLimits &limits = {})
{
    try {
        fetchBanner(url, limits);
        return QStringLiteral("no error");
    } catch (const orvy::Error &e) {
        return e.message();
    }
}

QByteArray everyByte(int repeat)
{
    QByteArray out;
    for (int r = 0; r < repeat; ++r)
        for (int b = 0; b < 256; ++b)
            out += char(b);
    return out;
}

// One header (or trailer) line of 64 bytes.
QByteArray headerLine(char fill)
{
    return "X-Pad: " + QByteArray(55, fill) + "\r\n";
}

// Header lines of about the given size in all.
QByteArray headerLines(char fill, int bytes)
{
    return headerLine(fill).repeated(bytes / headerLine(fill).size());
}

const char *const ProxyVariables[] = { "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
    "ALL_PROXY", "no_proxy", "NO_PROXY" };

void clearProxySettings()
{
    for (const char *name : ProxyVariables)
        qunsetenv(name);
}

// Applies "name=value;name=value" with PROXY standing for the proxy's address.
void setProxySettings(const QString &settings, const QString &proxy)
{
    for (const QString &setting : settings.split(u';', Qt::SkipEmptyParts)) {
        const qsizetype equals = setting.indexOf(u'=');
        qputenv(setting.left(equals).toLatin1().constData(),
            setting.mid(equals + 1).replace(QStringLiteral("PROXY"), proxy).toUtf8());
    }
}

// A loopback port where nothing listens.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort(); // closed with the probe
}

FetchLimits shortTimeout(int timeoutMs)
{
    FetchLimits limits;
    limits.timeoutMs = timeoutMs;
    return limits;
}

// A test server, plain or with TLS; for TLS, `limits` then trusts its certificate. Null
// if the certificate could not be made.
std::unique_ptr<HttpServer> makeServer(bool secure, FetchLimits &limits)
{
    if (!secure)
        return std::make_unique<HttpServer>();
    const HttpServer::Tls files
        = HttpServer::makeSelfSignedCertificate(orvy::test::freshTestDir(QStringLiteral("tls")));
    if (files.certificateFile.isEmpty())
        return nullptr;
    limits.caBundle = files.certificateFile;
    return std::make_unique<HttpServer>(files);
}

} // namespace

class TestBannerFetch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The system's proxy settings here are the environment's; each test sets its own.
    void init() { clearProxySettings(); }
    void cleanup() { clearProxySettings(); }

    void sendsOnlyTheAgentHeader()
    {
        HttpServer server;
        server.setRoute("/banner.png", HttpServer::Response::ok("x", "image/png"));
        fetchBanner(server.url(QStringLiteral("banner.png")));

        const QList<HttpServer::Request> requests = server.requests();
        QCOMPARE(requests.size(), 1);
        const HttpServer::Request &request = requests.first();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.path, QByteArray("/banner.png"));
        QStringList names;
        for (const QByteArray &line : request.headerLines)
            names << QString::fromLatin1(line.left(line.indexOf(':'))).toLower();
        names.sort();
        QCOMPARE(names, QStringList({ QStringLiteral("host"), QStringLiteral("user-agent") }));
        QCOMPARE(request.header("User-Agent"), QByteArray("Embarcadero URI Client/1.0"));
        QCOMPARE(request.header("Host"), QByteArray("127.0.0.1:") + QByteArray::number(server.port()));
    }

    void returnsTheBodyAsSent_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("binary with NULs") << 200 << QByteArray("image/png") << everyByte(4);
        QTest::newRow("large") << 200 << QByteArray("image/png") << everyByte(8192); // 2 MB
        QTest::newRow("empty") << 200 << QByteArray("image/png") << QByteArray();
        // Not examined: a server error still hands its page to the decoder.
        QTest::newRow("server error") << 500 << QByteArray("text/html") << QByteArray("<html>boom</html>");
        // Declared as compressed, but nothing may be undone: the bytes are the bytes.
        QTest::newRow("gzip label") << 200 << QByteArray("application/gzip")
                                    << QByteArray("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    }
    void returnsTheBodyAsSent()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        HttpServer server;
        HttpServer::Response response = HttpServer::Response::ok(body, contentType);
        response.status = status;
        if (contentType == "application/gzip")
            response.addHeader("Content-Encoding", "gzip");
        server.setRoute("/b", response);
        QCOMPARE(fetchBanner(server.url(QStringLiteral("b"))), body);
    }

    void notFoundPageFailsAtDecoding()
    {
        HttpServer server;
        const QByteArray page = fetchBanner(server.url(QStringLiteral("missing.png")));
        QVERIFY(page.contains("<html>"));
        try {
            orvy::image::decodePng(page);
            QFAIL("an HTML page decoded as PNG");
        } catch (const orvy::Error &e) {
            QCOMPARE(e.message(),
                QStringLiteral(
                    "The file being read is not a valid \"Portable Network Graphics\" image because it "
                    "contains an invalid header. This file may be corrupted, try obtaining it again"));
        }
    }

    void followsRedirects_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("hops");
        QTest::addColumn<bool>("followed");
        for (int status : { 300, 301, 302, 303, 307, 308 })
            QTest::addRow("%d twice", status) << status << 2 << true;
        QTest::newRow("five, the most") << 302 << 5 << true;
        QTest::newRow("six, one too many") << 302 << 6 << false;
        // Not redirects even with a Location: the answer itself is the result.
        QTest::newRow("306") << 306 << 1 << false;
        QTest::newRow("305") << 305 << 1 << false;
        QTest::newRow("201 created") << 201 << 1 << false;
    }
    void followsRedirects()
    {
        QFETCH(int, status);
        QFETCH(int, hops);
        QFETCH(bool, followed);
        HttpServer server;
        for (int i = 0; i < hops; ++i) {
            const QByteArray next = i + 1 < hops ? "/hop" + QByteArray::number(i + 1) : QByteArray("/final");
            HttpServer::Response r = HttpServer::Response::redirect(status, next);
            r.body = "hop body";
            server.setRoute("/hop" + QByteArray::number(i), r);
        }
        server.setRoute("/final", HttpServer::Response::ok("picture"));

        if (followed) {
            QCOMPARE(fetchBanner(server.url(QStringLiteral("hop0"))), QByteArray("picture"));
            QCOMPARE(server.requests().size(), hops + 1);
            for (const HttpServer::Request &request : server.requests()) {
                QCOMPARE(request.method, QByteArray("GET"));
                QCOMPARE(request.header("User-Agent"), QByteArray("Embarcadero URI Client/1.0"));
            }
        } else if (hops > 5) {
            QCOMPARE(failureOf(server.url(QStringLiteral("hop0"))),
                QStringLiteral("Maximum number of redirections (5) exceeded"));
            QCOMPARE(server.requests().size(), 6);
        } else {
            QCOMPARE(fetchBanner(server.url(QStringLiteral("hop0"))), QByteArray("hop body"));
            QCOMPARE(server.requests().size(), 1);
        }
    }

    void redirectLimitComesFromTheLimits()
    {
        HttpServer server;
        server.setRoute("/loop", HttpServer::Response::redirect(302, "/loop"));
        FetchLimits limits;
        limits.maxRedirects = 2;
        QCOMPARE(failureOf(server.url(QStringLiteral("loop")), limits),
            QStringLiteral("Maximum number of redirections (2) exceeded"));
        QCOMPARE(server.requests().size(), 3);
    }

    void redirectTargetsAreResolved_data()
    {
        QTest::addColumn<QByteArray>("location");
        QTest::addColumn<QByteArray>("finalPath");
        QTest::newRow("relative") << QByteArray("../pics/banner.png?v=2")
                                  << QByteArray("/pics/banner.png?v=2");
        QTest::newRow("same folder") << QByteArray("banner.png") << QByteArray("/old/banner.png");
        QTest::newRow("absolute path") << QByteArray("/pics/banner.png") << QByteArray("/pics/banner.png");
        QTest::newRow("full address")
            << QByteArray("http://127.0.0.1:PORT/pics/banner.png") << QByteArray("/pics/banner.png");
    }
    void redirectTargetsAreResolved()
    {
        QFETCH(QByteArray, location);
        QFETCH(QByteArray, finalPath);
        HttpServer server;
        location.replace("PORT", QByteArray::number(server.port()));
        // A cookie set on the way must come back on the next hop: the store lives for the fetch.
        HttpServer::Response moved = HttpServer::Response::redirect(301, location);
        moved.addHeader("Set-Cookie", "session=abc; Path=/");
        server.setRoute("/old/index", moved);
        server.setRoute(finalPath, HttpServer::Response::ok("picture"));

        QCOMPARE(fetchBanner(server.url(QStringLiteral("old/index"))), QByteArray("picture"));
        const QList<HttpServer::Request> requests = server.requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests.at(1).path, finalPath);
        QCOMPARE(requests.at(1).header("Cookie"), QByteArray("session=abc"));
    }

    void cookiesDoNotOutliveTheFetch()
    {
        HttpServer server;
        HttpServer::Response r = HttpServer::Response::ok("x");
        r.addHeader("Set-Cookie", "session=abc; Path=/; Max-Age=3600");
        server.setRoute("/b", r);
        fetchBanner(server.url(QStringLiteral("b")));
        fetchBanner(server.url(QStringLiteral("b")));
        QCOMPARE(server.requests().size(), 2);
        QVERIFY(!server.requests().at(1).hasHeader("Cookie"));
    }

    // Addresses typed into the database are not always encoded.
    void unencodedAddresses_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("space") << QStringLiteral("/my banner.png") << QByteArray("/my%20banner.png");
        QTest::newRow("arabic") << QStringLiteral("/صورة.png") << QByteArray("/%d8%b5%d9%88%d8%b1%d8%a9.png");
        QTest::newRow("already encoded")
            << QStringLiteral("/my%20banner.png?a=1") << QByteArray("/my%20banner.png?a=1");
    }
    void unencodedAddresses()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, sent);
        HttpServer server;
        server.setRoute(sent, HttpServer::Response::ok("picture"));
        QCOMPARE(fetchBanner(server.url(path)), QByteArray("picture"));
        QCOMPARE(server.requests().value(0).path, sent);
        QCOMPARE(QByteArray::fromPercentEncoding(sent), QByteArray::fromPercentEncoding(path.toUtf8()));
    }

    void invalidAddresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("empty") << QString();
        QTest::newRow("blank") << QStringLiteral("   ");
        QTest::newRow("no scheme") << QStringLiteral("127.0.0.1:PORT/banner.png");
        QTest::newRow("host only") << QStringLiteral("http://");
        QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1:PORT/banner.png");
        QTest::newRow("file") << QStringLiteral("file:///etc/hostname");
        QTest::newRow("garbage") << QStringLiteral("http://[::1/banner.png");
    }
    void invalidAddresses()
    {
        QFETCH(QString, url);
        HttpServer server; // nothing may reach it
        url.replace(QStringLiteral("PORT"), QString::number(server.port()));
        QCOMPARE(failureOf(url), QStringLiteral("Invalid URL: \"%1\"").arg(url));
        QVERIFY(server.requests().isEmpty());
    }

    void redirectToAnotherSchemeIsRefused()
    {
        HttpServer server;
        server.setRoute("/b", HttpServer::Response::redirect(302, "file:///etc/hostname"));
        QCOMPARE(failureOf(server.url(QStringLiteral("b"))),
            QStringLiteral("Invalid URL: \"file:///etc/hostname\""));
    }

    void refusedConnection()
    {
        QCOMPARE(failureOf(QStringLiteral("http://127.0.0.1:%1/banner.png").arg(closedPort())),
            QStringLiteral("Error sending data: (7) Couldn't connect to server"));
    }

    // The system's proxy decides, not libcurl's own reading of the environment: it
    // would take all_proxy, which the system's settings do not have, and not HTTP_PROXY.
    void systemProxy_data()
    {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<bool>("secure");
        QTest::addColumn<bool>("proxied");
        QTest::newRow("http_proxy") << QStringLiteral("http_proxy=PROXY") << false << true;
        QTest::newRow("HTTP_PROXY") << QStringLiteral("HTTP_PROXY=PROXY") << false << true;
        QTest::newRow("https_proxy, through a tunnel") << QStringLiteral("https_proxy=PROXY") << true << true;
        QTest::newRow("https_proxy only, plain banner")
            << QStringLiteral("https_proxy=PROXY") << false << false;
        QTest::newRow("no_proxy names the host")
            << QStringLiteral("http_proxy=PROXY;no_proxy=127.0.0.1") << false << false;
        QTest::newRow("NO_PROXY names the host, https")
            << QStringLiteral("https_proxy=PROXY;NO_PROXY=localhost,127.0.0.1") << true << false;
        QTest::newRow("no_proxy names another host")
            << QStringLiteral("http_proxy=PROXY;no_proxy=127.0.0.2") << false << true;
        QTest::newRow("all_proxy") << QStringLiteral("all_proxy=PROXY") << false << false;
        QTest::newRow("none") << QString() << false << false;
    }
    void systemProxy()
    {
        QFETCH(QString, settings);
        QFETCH(bool, secure);
        QFETCH(bool, proxied);
        FetchLimits limits = shortTimeout(5000);
        const std::unique_ptr<HttpServer> server = makeServer(secure, limits);
        QVERIFY(server);
        server->setRoute("/b", HttpServer::Response::ok(everyByte(2)));
        HttpProxy proxy;
        setProxySettings(settings, proxy.url());

        QCOMPARE(fetchBanner(server->url(QStringLiteral("b")), limits), everyByte(2));

        // The server sees the request exactly as without a proxy.
        QCOMPARE(server->requests().size(), 1);
        const HttpServer::Request arrived = server->requests().first();
        QCOMPARE(arrived.method, QByteArray("GET"));
        QCOMPARE(arrived.path, QByteArray("/b"));
        QCOMPARE(arrived.header("User-Agent"), QByteArray("Embarcadero URI Client/1.0"));
        if (!proxied) {
            QVERIFY(proxy.requests().isEmpty());
            return;
        }
        // The proxy sees the same request, or the tunnel's, with the same headers only.
        QCOMPARE(proxy.requests().size(), 1);
        const HttpProxy::Request seen = proxy.requests().first();
        const QByteArray authority = "127.0.0.1:" + QByteArray::number(server->port());
        QCOMPARE(seen.method, QByteArray(secure ? "CONNECT" : "GET"));
        QCOMPARE(seen.target, secure ? authority : "http://" + authority + "/b");
        QCOMPARE(seen.headerNames(), QList<QByteArray>({ "host", "user-agent" }));
        QVERIFY(seen.headerLines.contains("User-Agent: Embarcadero URI Client/1.0"));
        QVERIFY(seen.headerLines.contains("Host: " + authority));
    }

    // Asked again at every redirect: the next host may be one the proxy is not for.
    void proxyIsChosenForEveryHop()
    {
        HttpServer server;
        server.setRoute("/old",
            HttpServer::Response::redirect(
                302, "http://localhost:" + QByteArray::number(server.port()) + "/new"));
        server.setRoute("/new", HttpServer::Response::ok("picture"));
        HttpProxy proxy;
        setProxySettings(QStringLiteral("http_proxy=PROXY;no_proxy=localhost"), proxy.url());

        QCOMPARE(fetchBanner(server.url(QStringLiteral("old")), shortTimeout(5000)), QByteArray("picture"));
        QCOMPARE(proxy.requests().size(), 1);
        QCOMPARE(proxy.requests().first().target, server.url(QStringLiteral("old")).toUtf8());
        QCOMPARE(server.requests().size(), 2);
    }

    // A failure on the way through a proxy names it: the proxy may be what failed.
    void failuresThroughAProxyNameIt_data()
    {
        QTest::addColumn<QString>("settings"); // PROXY: a working proxy; DEAD: a closed port
        QTest::addColumn<bool>("secure");
        QTest::addColumn<QString>("message");
        const QString refused = QStringLiteral(
            "Error sending data: (7) Couldn't connect to server (through the proxy http://127.0.0.1:DEAD)");
        const QString silent
            = QStringLiteral("Error receiving data: (28) Timeout was reached (through the proxy PROXY)");
        QTest::newRow("dead proxy") << QStringLiteral("http_proxy=http://127.0.0.1:DEAD") << false << refused;
        QTest::newRow("dead proxy, https")
            << QStringLiteral("https_proxy=http://127.0.0.1:DEAD") << true << refused;
        // Never the password.
        QTest::newRow("dead proxy with a name and password")
            << QStringLiteral("http_proxy=http://learner:s3cret@127.0.0.1:DEAD") << false << refused;
        QTest::newRow("silent server behind the proxy")
            << QStringLiteral("http_proxy=PROXY") << false << silent;
        // The tunnel's own answer is not the server's: still waiting for that one.
        QTest::newRow("silent server through the tunnel")
            << QStringLiteral("https_proxy=PROXY") << true << silent;
    }
    void failuresThroughAProxyNameIt()
    {
        QFETCH(QString, settings);
        QFETCH(bool, secure);
        QFETCH(QString, message);
        FetchLimits limits = shortTimeout(500);
        const std::unique_ptr<HttpServer> server = makeServer(secure, limits);
        QVERIFY(server);
        server->setRoute("/b", HttpServer::Response::neverAnswer());
        HttpProxy proxy;
        const QString dead = QString::number(closedPort());
        setProxySettings(settings.replace(QStringLiteral("DEAD"), dead), proxy.url());

        QCOMPARE(failureOf(server->url(QStringLiteral("b")), limits),
            message.replace(QStringLiteral("DEAD"), dead).replace(QStringLiteral("PROXY"), proxy.url()));
    }

    void silentServers_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("timed");
        QTest::newRow("never answers")
            << int(HttpServer::Mode::NeverAnswer)
            << QStringLiteral("Error receiving data: (28) Timeout was reached") << true;
        QTest::newRow("stalls in the body")
            << int(HttpServer::Mode::StallAfterHeaders)
            << QStringLiteral("Error reading data: (28) Timeout was reached") << true;
        QTest::newRow("hangs up") << int(HttpServer::Mode::CloseWithoutAnswer)
                                  << QStringLiteral("Error receiving data: (52) Server returned nothing (no "
                                                    "headers, no data)")
                                  << false;
    }
    void silentServers()
    {
        QFETCH(int, mode);
        QFETCH(QString, message);
        QFETCH(bool, timed);
        HttpServer server;
        HttpServer::Response r = HttpServer::Response::ok("partial body");
        r.mode = HttpServer::Mode(mode);
        server.setRoute("/b", r);

        QElapsedTimer timer;
        timer.start();
        QCOMPARE(failureOf(server.url(QStringLiteral("b")), shortTimeout(500)), message);
        const qint64 elapsed = timer.elapsed();
        if (timed)
            QVERIFY2(elapsed >= 490 && elapsed < 1500, qPrintable(QString::number(elapsed)));
        else
            QVERIFY2(elapsed < 490, qPrintable(QString::number(elapsed)));
    }

    // Only silences are limited, not the whole transfer: a slow but steady body arrives.
    void steadyBodyIsNotCutShort()
    {
        HttpServer server;
        HttpServer::Response r = HttpServer::Response::ok(everyByte(10));
        r.mode = HttpServer::Mode::Trickle;
        r.trickleIntervalMs = 150;
        server.setRoute("/b", r);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(fetchBanner(server.url(QStringLiteral("b")), shortTimeout(500)), everyByte(10));
        QVERIFY2(timer.elapsed() >= 1300, qPrintable(QString::number(timer.elapsed())));
    }

    // A server may declare or send any amount; no banner needs more than the limit.
    void oversizedBodiesAreCutOff_data()
    {
        constexpr qint64 MiB = 1024 * 1024;
        QTest::addColumn<qint64>("declared"); // -1: no length, the body ends with the connection
        QTest::addColumn<qint64>("sent"); // -1: without end
        QTest::addColumn<qint64>("limit"); // 0: the program's own
        QTest::addColumn<QString>("message"); // empty: the body arrives whole
        const QString tooLarge = QStringLiteral(
            "Error reading data: (63) Maximum file size exceeded (a banner may be at most %1)");
        QTest::newRow("declares 4 GB") << 4096 * MiB << qint64(-1) << qint64(0) << tooLarge.arg("128 MB");
        QTest::newRow("declares 4 GB, sends nothing")
            << 4096 * MiB << qint64(0) << qint64(0) << tooLarge.arg("128 MB");
        QTest::newRow("sends without end, undeclared")
            << qint64(-1) << qint64(-1) << qint64(0) << tooLarge.arg("128 MB");
        QTest::newRow("exactly the limit") << MiB << MiB << MiB << QString();
        QTest::newRow("exactly the limit, undeclared") << qint64(-1) << MiB << MiB << QString();
        QTest::newRow("one byte over, undeclared") << qint64(-1) << MiB + 1 << MiB << tooLarge.arg("1 MB");
        QTest::newRow("one byte over, declared") << MiB + 1 << MiB + 1 << MiB << tooLarge.arg("1 MB");
        QTest::newRow("odd limit") << qint64(-1) << qint64(-1) << qint64(1000) << tooLarge.arg("1000 bytes");
    }
    void oversizedBodiesAreCutOff()
    {
        QFETCH(qint64, declared);
        QFETCH(qint64, sent);
        QFETCH(qint64, limit);
        QFETCH(QString, message);
        HttpServer server;
        HttpServer::Response r = HttpServer::Response::ok(everyByte(256)); // 64 kB, repeated
        r.mode = HttpServer::Mode::Flood;
        r.declaredLength = declared;
        r.floodBytes = sent;
        server.setRoute("/b", r);
        FetchLimits limits = shortTimeout(5000);
        if (limit > 0)
            limits.maxBodyBytes = limit;

        const orvy::test::PeakMemory memory;
        QElapsedTimer timer;
        timer.start();
        if (message.isEmpty()) {
            QCOMPARE(fetchBanner(server.url(QStringLiteral("b")), limits).size(), sent);
        } else {
            QCOMPARE(failureOf(server.url(QStringLiteral("b")), limits), message);
        }
        QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
        // Never more than the limit itself, plus room for the libraries' own buffers.
        const qint64 grownKb = memory.growthKb();
        QVERIFY2(!orvy::test::PeakMemory::meaningful()
                || (grownKb >= 0 && grownKb < limits.maxBodyBytes / 1024 + 32 * 1024),
            qPrintable(QStringLiteral("peak grew by %1 kB").arg(grownKb)));
    }

    // Header and trailer lines are bounded over the whole fetch, redirects and interim
    // answers included: libcurl bounds one header block, but hands every trailer line of a
    // chunked body over without limit, and would keep each one.
    void headerLinesAreBounded_data()
    {
        QTest::addColumn<QByteArray>("answer"); // the last answer, as sent
        QTest::addColumn<QByteArray>("endless"); // then sent over and over; empty: nothing more
        QTest::addColumn<int>("hops"); // redirects before that answer
        QTest::addColumn<int>("hopLines"); // how many bytes of header lines each redirect has
        QTest::addColumn<QString>("message"); // empty: the body arrives
        const QByteArray body = everyByte(4);
        const QByteArray chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
            + QByteArray::number(body.size(), 16) + "\r\n" + body + "\r\n0\r\n";
        const QByteArray plain = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size())
            + "\r\nConnection: close\r\n\r\n" + body;
        const QString receiving
            = QStringLiteral("Error receiving data: (56) Failure when receiving data from "
                             "the peer (header lines may be at most 64 KB in all)");
        const QString reading
            = QStringLiteral("Error reading data: (56) Failure when receiving data from the "
                             "peer (header lines may be at most 64 KB in all)");
        QTest::newRow("trailers without end") << chunked << headerLine('t') << 0 << 0 << reading;
        QTest::newRow("trailers just within") << chunked + headerLines('t', 60 * 1024) + "\r\n"
                                              << QByteArray() << 0 << 0 << QString();
        QTest::newRow("headers without end")
            << QByteArray("HTTP/1.1 200 OK\r\n") << headerLine('h') << 0 << 0 << receiving;
        // Each redirect's block is well within any one limit; together they are not.
        QTest::newRow("redirects, 30 kB of header lines each")
            << plain << QByteArray() << 3 << 30 * 1024 << receiving;
        QTest::newRow("redirects, 10 kB of header lines each")
            << plain << QByteArray() << 3 << 10 * 1024 << QString();
    }
    void headerLinesAreBounded()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, endless);
        QFETCH(int, hops);
        QFETCH(int, hopLines);
        QFETCH(QString, message);
        HttpServer server;
        for (int i = 0; i < hops; ++i) {
            HttpServer::Response hop;
            hop.mode = HttpServer::Mode::Raw;
            hop.body = "HTTP/1.1 302 Found\r\nLocation: /hop" + QByteArray::number(i + 1)
                + "\r\nContent-Length: 0\r\nConnection: close\r\n" + headerLines('h', hopLines) + "\r\n";
            server.setRoute("/hop" + QByteArray::number(i), hop);
        }
        HttpServer::Response last;
        last.mode = endless.isEmpty() ? HttpServer::Mode::Raw : HttpServer::Mode::RawFlood;
        (endless.isEmpty() ? last.body : last.lead) = answer;
        if (!endless.isEmpty())
            last.body = endless;
        server.setRoute("/hop" + QByteArray::number(hops), last);

        const orvy::test::PeakMemory memory;
        QElapsedTimer timer;
        timer.start();
        if (message.isEmpty()) {
            QCOMPARE(fetchBanner(server.url(QStringLiteral("hop0")), shortTimeout(5000)), everyByte(4));
            QCOMPARE(server.requests().size(), hops + 1);
        } else {
            QCOMPARE(failureOf(server.url(QStringLiteral("hop0")), shortTimeout(5000)), message);
        }
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        const qint64 grownKb = memory.growthKb();
        QVERIFY2(!orvy::test::PeakMemory::meaningful() || (grownKb >= 0 && grownKb < 16 * 1024),
            qPrintable(QStringLiteral("peak grew by %1 kB").arg(grownKb)));
    }

    // Each silence has its limit, and so has the whole fetch, redirects included.
    void wholeFetchHasADeadline_data()
    {
        QTest::addColumn<QString>("url"); // on the server below
        QTest::addColumn<QString>("message");
        const QString receiving = QStringLiteral("Error receiving data: (28) Timeout was reached");
        QTest::newRow("a byte at a time") << QStringLiteral("http://SERVER/trickle") << receiving;
        QTest::newRow("endless interim answers") << QStringLiteral("http://SERVER/interim") << receiving;
        QTest::newRow("slow redirects") << QStringLiteral("http://SERVER/hop0") << receiving;
        // The server reads the greeting and says nothing: the secure channel never opens.
        QTest::newRow("handshake never ends") << QStringLiteral(
            "https://SERVER/trickle") << QStringLiteral("Error sending data: (28) Timeout was reached");
    }
    void wholeFetchHasADeadline()
    {
        QFETCH(QString, url);
        QFETCH(QString, message);
        HttpServer server;
        HttpServer::Response trickle = HttpServer::Response::ok(everyByte(4));
        trickle.mode = HttpServer::Mode::Trickle;
        trickle.tricklePieceBytes = 1;
        trickle.trickleIntervalMs = 200;
        server.setRoute("/trickle", trickle);
        HttpServer::Response interim;
        interim.mode = HttpServer::Mode::EndlessInterim;
        interim.status = 102;
        interim.reason = "Processing";
        interim.trickleIntervalMs = 200;
        server.setRoute("/interim", interim);
        // Each hop takes about 0.8 s; together they pass the deadline.
        for (int i = 0; i < 4; ++i) {
            HttpServer::Response hop
                = HttpServer::Response::redirect(302, "/hop" + QByteArray::number(i + 1));
            hop.body = "move";
            hop.mode = HttpServer::Mode::Trickle;
            hop.tricklePieceBytes = 1;
            hop.trickleIntervalMs = 200;
            server.setRoute("/hop" + QByteArray::number(i), hop);
        }
        server.setRoute("/hop4", HttpServer::Response::ok("picture"));

        url.replace(QStringLiteral("SERVER"), QStringLiteral("127.0.0.1:%1").arg(server.port()));
        // No single wait comes near its own limit.
        FetchLimits limits = shortTimeout(5000);
        limits.totalTimeoutMs = 1500;
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(failureOf(url, limits), message);
        const qint64 elapsed = timer.elapsed();
        QVERIFY2(elapsed >= 1490 && elapsed < 2500, qPrintable(QString::number(elapsed)));
    }

    // Something answers, but not in HTTP: the address was fine, the reply was not.
    void repliesThatAreNotHttp_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("ssh greeting") << QByteArray("SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n");
        QTest::newRow("smtp greeting") << QByteArray("220 mail.example ESMTP ready\r\n");
        QTest::newRow("binary") << everyByte(1);
        QTest::newRow("a page without a status line") << QByteArray("<html><body>hello</body></html>\n");
    }
    void repliesThatAreNotHttp()
    {
        QFETCH(QByteArray, reply);
        HttpServer server;
        HttpServer::Response r;
        r.mode = HttpServer::Mode::Raw;
        r.body = reply;
        server.setRoute("/b", r);
        QCOMPARE(failureOf(server.url(QStringLiteral("b")), shortTimeout(5000)),
            QStringLiteral("Error receiving data: (8) Weird server reply"));
    }

    void tls_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::newRow("self-signed, not trusted") << false;
        QTest::newRow("trusted through the bundle") << true;
    }
    void tls()
    {
        QFETCH(bool, trusted);
        const HttpServer::Tls files
            = HttpServer::makeSelfSignedCertificate(orvy::test::freshTestDir(QStringLiteral("tls")));
        QVERIFY(!files.certificateFile.isEmpty());
        HttpServer server(files);
        server.setRoute("/b", HttpServer::Response::ok(everyByte(2)));

        FetchLimits limits = shortTimeout(5000);
        if (trusted) {
            limits.caBundle = files.certificateFile;
            QCOMPARE(fetchBanner(server.url(QStringLiteral("b")), limits), everyByte(2));
            QCOMPARE(server.requests().size(), 1);
        } else {
            QCOMPARE(failureOf(server.url(QStringLiteral("b")), limits),
                QStringLiteral("Server Certificate Invalid or not present"));
            QVERIFY(server.requests().isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(TestBannerFetch)
#include "tst_bannerfetch.moc"
