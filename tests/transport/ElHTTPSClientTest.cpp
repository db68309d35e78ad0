#include "transport/ElHTTPSClient.h"

#include "ConnectProxy.h"
#include "NginxTestServer.h"
#include "RandomBytes.h"
#include "RecordingMessenger.h"
#include "retrieval/ClientCertificateSelection.h"
#include "transport/ElMemoryCertStorage.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

// What the events of one Get reported, in order.
struct RecordedAnswer
{
    QStringList events;
    QStringList headers;
    QByteArray body;
    QList<ElX509Certificate> serverCertificates;
    qint64 lastReceived = -1;
    qint64 lastTotal = -2;
    int progressCalls = 0;

    void listen(ElHTTPSClient &client)
    {
        client.onReceivingHeaders = [this](const QStringList &lines) {
            events << "headers";
            headers = lines;
        };
        client.onDocumentBegin = [this] { events << "begin"; };
        client.onData = [this](const char *buffer, qsizetype size) {
            if (events.last() != "data")
                events << "data";
            body.append(buffer, size);
        };
        client.onDocumentEnd = [this] { events << "end"; };
        client.onCertificateValidate = [this](const ElX509Certificate &certificate, bool &) {
            serverCertificates << certificate;
        };
        client.onProgress = [this](qint64 received, qint64 total) {
            ++progressCalls;
            lastReceived = received;
            lastTotal = total;
        };
    }

    QString header(const QString &name) const
    {
        for (const QString &line : headers)
            if (line.startsWith(name + ':', Qt::CaseInsensitive))
                return line.mid(name.size() + 1).trimmed();
        return {};
    }
};

// Sets an environment variable for the lifetime of the object.
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char *name, const QByteArray &value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnvironment()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

class ElHTTPSClientTest : public testing::Test
{
protected:
    void SetUp() override
    {
        server.addDocument("/MemberAccounts", report, "MemberAccounts.zip");
        server.addDocument("/Member Accounts", "blank in the path", "Blank.zip");
        server.addDocument("/empty", QByteArray(), "Empty.zip");
        server.addDocument("/trickle", QByteArray(64 * 1024, 'x'), "Trickle.zip", 200);
        VORN_START_NGINX(server);
        client.setCAFile(server.caFile());
        client.setTimeouts({2000ms, 2s});
        client.setClientCertStorage(&clientStorage);
        answer.listen(client);
    }

    // Puts the two client certificates into a store folder the way an operator does and
    // selects the one with the given subject key identifier.
    void selectClientCertificate(const QByteArray &keyId)
    {
        const QString keyIdText = QString::fromLatin1(keyId.toHex());
        stores.write("Osebno/1-clan1001.pem", TestPki::pem(server.firstClient(), true));
        stores.write("Osebno/2-clan2002.p12", TestPki::pkcs12(server.secondClient()));
        RecordingMessenger messenger;
        ClientCertificateSelection selection(clientStorage, messenger, stores.path());
        CertificateEndpoint endpoint;
        endpoint.certificateStorage = "OSEBNO";
        endpoint.certificateSubjectKeyID = keyIdText;
        selection.PrepareClientCertificate(endpoint, QString());
    }

    const QByteArray report = randomBytes(300 * 1024, 8);
    NginxTestServer server;
    TempDir stores;
    ElMemoryCertStorage clientStorage;
    ElHTTPSClient client;
    RecordedAnswer answer;
};

QString transportError(const std::function<void()> &action)
{
    try {
        action();
    } catch (const ETransportError &error) {
        return error.message();
    }
    return "<no transport error>";
}

} // namespace

TEST_F(ElHTTPSClientTest, RightClientCertificateFromTheStoreGetsTheReport)
{
    const struct
    {
        QByteArray keyId;
        QString subject;
    } members[] = {{NginxTestServer::FirstClientKeyId, "CN=Clan 1001"},
                   {NginxTestServer::SecondClientKeyId, "CN=Clan 2002"}};
    for (const auto &member : members) {
        selectClientCertificate(member.keyId);
        answer = {};
        answer.listen(client);

        client.Get(server.url("/MemberAccounts"));

        EXPECT_EQ(answer.events, QStringList({"headers", "begin", "data", "end"}));
        EXPECT_EQ(answer.body, report);
        EXPECT_TRUE(answer.headers.value(0).startsWith("HTTP/1.")) << answer.headers.value(0).toStdString();
        EXPECT_TRUE(answer.headers.value(0).contains(" 200 "));
        EXPECT_EQ(answer.header("Content-Disposition"), "attachment; filename=\"MemberAccounts.zip\"");
        EXPECT_TRUE(answer.header("X-Client-Subject").contains(member.subject))
            << answer.header("X-Client-Subject").toStdString();
        EXPECT_EQ(answer.lastReceived, report.size());
        EXPECT_EQ(answer.lastTotal, report.size());
    }
    // Sent as HTTP/1.0 with the product's User-Agent.
    EXPECT_TRUE(server.accessLogContains("\"GET /MemberAccounts HTTP/1.0\" 200"));
    EXPECT_TRUE(server.accessLogContains("\"" + QString::fromLatin1(ElHTTPSClient::userAgent()) + "\""));
}

TEST_F(ElHTTPSClientTest, WithoutClientCertificateTheBodyIsTheServersErrorPage)
{
    client.Get(server.url("/MemberAccounts"));

    EXPECT_EQ(answer.events, QStringList({"headers", "begin", "data", "end"}));
    EXPECT_TRUE(answer.headers.value(0).contains(" 400 ")) << answer.headers.value(0).toStdString();
    EXPECT_TRUE(answer.header("Content-Disposition").isEmpty());
    EXPECT_TRUE(answer.body.contains("No required SSL certificate was sent")) << answer.body.toStdString();
}

TEST_F(ElHTTPSClientTest, ClientCertificateOfAnotherAuthorityIsRefusedByTheServer)
{
    const TestPki stranger("Stranger Authority");
    clientStorage.add(stranger.issueClient("Clan 1001", NginxTestServer::FirstClientKeyId));

    client.Get(server.url("/MemberAccounts"));

    EXPECT_TRUE(answer.headers.value(0).contains(" 400 "));
    EXPECT_FALSE(answer.body.contains(report.left(64)));
}

TEST_F(ElHTTPSClientTest, ServerCertificateOfAnUntrustedAuthorityFails)
{
    selectClientCertificate(NginxTestServer::FirstClientKeyId);
    client.setCAFile(QString());

    const QString message = transportError([&] { client.Get(server.url("/MemberAccounts")); });

    EXPECT_TRUE(message.contains("certificate", Qt::CaseInsensitive)) << message.toStdString();
    EXPECT_TRUE(answer.events.isEmpty());
    EXPECT_TRUE(answer.serverCertificates.isEmpty());
}

TEST_F(ElHTTPSClientTest, CAFileMakesTheServerTrusted)
{
    selectClientCertificate(NginxTestServer::FirstClientKeyId);

    client.Get(server.url("/MemberAccounts", "localhost"));

    EXPECT_EQ(answer.body, report);
    ASSERT_EQ(answer.serverCertificates.size(), 1);
    EXPECT_TRUE(answer.serverCertificates.at(0).subject().contains("CN=localhost"));
    EXPECT_TRUE(answer.serverCertificates.at(0).issuer().contains("CN=Vorn Test Authority"));
}

TEST_F(ElHTTPSClientTest, CAFileThatCannotBeReadFails)
{
    client.setCAFile(stores.filePath("missing.pem"));

    const QString message = transportError([&] { client.Get(server.url("/MemberAccounts")); });

    EXPECT_TRUE(message.contains("missing.pem")) << message.toStdString();
}

TEST_F(ElHTTPSClientTest, HostNameNotInTheServerCertificateFails)
{
    selectClientCertificate(NginxTestServer::FirstClientKeyId);

    const QString message = transportError([&] { client.Get(server.url("/MemberAccounts", "127.0.0.2")); });

    EXPECT_TRUE(message.contains("mismatch")) << message.toStdString();
    EXPECT_TRUE(answer.events.isEmpty());
}

TEST_F(ElHTTPSClientTest, CertificateHandlerCanRefuseButNotAcceptMore)
{
    selectClientCertificate(NginxTestServer::FirstClientKeyId);
    client.onCertificateValidate = [](const ElX509Certificate &, bool &validate) { validate = false; };
    EXPECT_TRUE(transportError([&] { client.Get(server.url("/MemberAccounts")); }).contains("verification"));

    // A handler that accepts everything does not make an untrusted server trusted.
    client.onCertificateValidate = [](const ElX509Certificate &, bool &validate) { validate = true; };
    client.setCAFile(QString());
    EXPECT_NE(transportError([&] { client.Get(server.url("/MemberAccounts")); }), "<no transport error>");
    EXPECT_TRUE(answer.events.isEmpty());
}

TEST_F(ElHTTPSClientTest, ServerThatNeverAnswersEndsByTheIdleTimeout)
{
    selectClientCertificate(NginxTestServer::FirstClientKeyId);
    client.setTimeouts({2000ms, 1s});
    QElapsedTimer timer;
    timer.start();

    const QString message = transportError([&] { client.Get(server.url(NginxTestServer::silentPath())); });

    EXPECT_TRUE(message.contains("too slow")) << message.toStdString();
    EXPECT_LT(timer.elapsed(), 10000);
    EXPECT_GT(answer.progressCalls, 0);
    EXPECT_FALSE(answer.events.contains("end"));
}

TEST_F(ElHTTPSClientTest, ListenerThatNeverShakesHandsEndsByTheConnectTimeout)
{
    SilentListener silent;
    client.setTimeouts({500ms, 120s});
    QElapsedTimer timer;
    timer.start();

    const QString message =
        transportError([&] { client.Get(QStringLiteral("https://127.0.0.1:%1/x").arg(silent.port())); });

    EXPECT_TRUE(message.contains("timeout", Qt::CaseInsensitive)) << message.toStdString();
    EXPECT_LT(timer.elapsed(), 5000);
}

TEST_F(ElHTTPSClientTest, ClosedPortFailsWithTheTransportsMessage)
{
    const QString message = transportError(
        [&] { client.Get(QStringLiteral("https://127.0.0.1:%1/x").arg(SilentListener::freePort())); });
    EXPECT_TRUE(message.contains("127.0.0.1")) << message.toStdString();
}

TEST_F(ElHTTPSClientTest, BlanksInTheUrlAreEncodedWhenSent)
{
    selectClientCertificate(NginxTestServer::FirstClientKeyId);

    client.Get(server.url("/Member Accounts"));

    EXPECT_EQ(answer.body, "blank in the path");
    EXPECT_TRUE(server.accessLogContains("\"GET /Member%20Accounts HTTP/1.0\" 200"));
}

TEST_F(ElHTTPSClientTest, EmptyBodyStillBeginsAndEndsTheDocument)
{
    selectClientCertificate(NginxTestServer::FirstClientKeyId);
    answer.body = "left over from an earlier answer";
    client.onDocumentBegin = [&] {
        answer.events << "begin";
        answer.body.clear();
    };

    client.Get(server.url("/empty"));

    EXPECT_EQ(answer.events, QStringList({"headers", "begin", "end"}));
    EXPECT_EQ(answer.header("Content-Disposition"), "attachment; filename=\"Empty.zip\"");
    EXPECT_TRUE(answer.body.isEmpty());
}

TEST_F(ElHTTPSClientTest, FailureOfAHandlerLeavesGetAndEndsNoDocument)
{
    selectClientCertificate(NginxTestServer::FirstClientKeyId);
    client.onData = [](const char *, qsizetype) { throw EInOutError("disk full"); };

    try {
        client.Get(server.url("/MemberAccounts"));
        FAIL() << "no exception";
    } catch (const EInOutError &error) {
        EXPECT_EQ(error.message(), "disk full");
    }
    EXPECT_FALSE(answer.events.contains("end"));
}

TEST_F(ElHTTPSClientTest, ProxyEnvironmentIsIgnored)
{
    selectClientCertificate(NginxTestServer::FirstClientKeyId);
    const QByteArray deadProxy = "http://127.0.0.1:" + QByteArray::number(SilentListener::freePort());
    ScopedEnvironment https("https_proxy", deadProxy), httpsUpper("HTTPS_PROXY", deadProxy),
        all("ALL_PROXY", deadProxy), allLower("all_proxy", deadProxy);

    client.Get(server.url("/MemberAccounts"));

    EXPECT_EQ(answer.body, report);
}

TEST_F(ElHTTPSClientTest, ProxyThatRefusesTheTunnelFailsTheFetch)
{
    ConnectProxy proxy;
    client.setProxy(proxy.url());
    EXPECT_TRUE(transportError([&] { client.Get("https://127.0.0.2:1/x"); }).contains("405"));
    EXPECT_EQ(proxyForDisplay("http://user:secret@proxy:3128"), "http://user@proxy:3128");
    EXPECT_EQ(proxyForDisplay("user:secret@proxy:3128"), "user@proxy:3128");
}

TEST_F(ElHTTPSClientTest, ProgressShowsTheBytesReceived)
{
    selectClientCertificate(NginxTestServer::FirstClientKeyId);
    QList<qint64> received;
    client.onProgress = [&](qint64 bytes, qint64) { received << bytes; };

    client.Get(server.url("/MemberAccounts"));

    ASSERT_FALSE(received.isEmpty());
    EXPECT_TRUE(std::is_sorted(received.begin(), received.end()));
    EXPECT_EQ(received.last(), report.size());
}

// The certificate of an earlier fetch is never presented for a member without one.
TEST_F(ElHTTPSClientTest, SecondFetchWithoutAMatchingCertificatePresentsNone)
{
    selectClientCertificate(NginxTestServer::SecondClientKeyId);
    EXPECT_THROW(selectClientCertificate("\x99\x98"), ECertificateNotFound);

    client.Get(server.url("/MemberAccounts"));

    EXPECT_TRUE(answer.header("X-Client-Subject").isEmpty());
    EXPECT_TRUE(answer.headers.value(0).contains(" 400 "));
}

// A depository that trickles, and an authority file that is a FIFO, end the fetch within its limits, with
// a message that names the limit.
TEST_F(ElHTTPSClientTest, LimitsEndTheFetchNamingThem)
{
    selectClientCertificate(NginxTestServer::FirstClientKeyId);
    const QString fifo = stores.filePath("ca-fifo.pem");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const struct
    {
        const char *name;
        ElHTTPSClient::Timeouts timeouts;
        QString caFile;
        QString message;
        qint64 atMostMs;
    } cases[] = {
        {"total time",
         {2000ms, 120s, 3s, 1, 60s},
         server.caFile(),
         "longer than its limit of 3 s (MaksCasPrenosa",
         8000},
        {"minimum rate",
         {2000ms, 120s, 60s, 1024, 2s},
         server.caFile(),
         "slower than the minimum of 1024 bytes a second over 2 s",
         8000},
        {"FIFO authority file", {2000ms, 120s, 3s, 1, 60s}, fifo, "Not a regular file", 2000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        client.setTimeouts(c.timeouts);
        client.setCAFile(c.caFile);
        QElapsedTimer timer;
        timer.start();
        const QString message = transportError([&] { client.Get(server.url("/trickle")); });
        EXPECT_TRUE(message.contains(c.message)) << message.toStdString();
        EXPECT_LT(timer.elapsed(), c.atMostMs);
    }
}

TEST(HasPlainContentLength, RefusesALengthThatIsNoNumber)
{
    const struct
    {
        const char *line;
        bool plain;
    } cases[] = {
        {"Content-Length: 12", true},   {"content-length:0", true},
        {"Content-Type: 12abc", true},  {"Content-Length: 12abc", false},
        {"Content-Length: -1", false},  {"Content-Length: ", false},
        {"Content-Length: 1 2", false}, {"Content-Length: 99999999999999999999", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(hasPlainContentLength(c.line), c.plain) << c.line;
}
