#pragma once

#include "common/Exception.h"
#include "transport/ElX509Certificate.h"

#include <chrono>
#include <functional>
#include <QByteArray>
#include <QString>
#include <QStringList>

class ElMemoryCertStorage;

// The connection, the TLS handshake or the transfer failed; the message is the transport's.
VORN_DECLARE_EXCEPTION(ETransportError, Exception)

// A blocking HTTPS client for one GET at a time (HTTP/1.0, no keep-alive, TLS 1.2 or later),
// directly or through the one proxy it is given; the proxy environment variables are ignored. It verifies the
// server's certificate chain and host name against the system's trusted certificates plus those of the CA
// file, and presents the first certificate of its client certificate storage. The answer is reported through
// the events while Get runs.
class ElHTTPSClient
{
public:
    struct Timeouts
    {
        std::chrono::milliseconds connect{std::chrono::seconds(30)}; // TCP and TLS handshake
        std::chrono::seconds idle{120};                              // no byte received
        std::chrono::seconds total{1800};                            // the whole Get
        // After the answer has begun, at least minimumRate bytes a second over each rateWindow.
        qint64 minimumRate = 1024;
        std::chrono::seconds rateWindow{60};
    };

    // The header lines of the final response (status line first, without line ends), once,
    // before the body.
    std::function<void(const QStringList &headers)> onReceivingHeaders;
    // Before the first data event; also for an empty body.
    std::function<void()> onDocumentBegin;
    // Each received piece of the body, in order.
    std::function<void(const char *buffer, qsizetype size)> onData;
    // After the last data event, when the whole answer has been received.
    std::function<void()> onDocumentEnd;
    // The server's certificate, once its chain and host name have passed verification.
    // Setting validate to false refuses it; a certificate that failed verification ends
    // the fetch without this event and cannot be accepted here.
    std::function<void(const ElX509Certificate &certificate, bool &validate)> onCertificateValidate;
    // Called often while Get runs, also while no data arrives, so that a window can keep
    // painting; total is -1 while unknown.
    std::function<void(qint64 received, qint64 total)> onProgress;

    // The storage whose first certificate is presented; none when null or empty.
    void setClientCertStorage(const ElMemoryCertStorage *storage) { m_clientCertStorage = storage; }
    // A PEM file of authorities trusted in addition to the system's; empty for none. It must be a
    // regular file: a FIFO or device fails the fetch at once.
    void setCAFile(const QString &path) { m_caFile = path; }
    void setTimeouts(const Timeouts &timeouts) { m_timeouts = timeouts; }
    // The proxy that every request goes through, as a tunnel (CONNECT): a URL such as
    // http://proxy.example.com:3128 or http://user:password@proxy:3128; empty for none.
    void setProxy(const QString &url) { m_proxy = url; }

    static QByteArray userAgent();

    // Sends one GET request and returns after the whole answer has been received and the
    // events have run for it. Raises ETransportError when the connection, the TLS handshake
    // or the transfer fails, when it takes longer than the total time or the answer arrives
    // slower than the minimum rate, and passes on what an event handler raises.
    void Get(const QString &url);

private:
    class Transfer;

    const ElMemoryCertStorage *m_clientCertStorage = nullptr;
    QString m_caFile;
    QString m_proxy;
    Timeouts m_timeouts;
};

// False for a Content-Length header line whose value is not a plain decimal number ("12abc"):
// such an answer cannot be read to its end.
bool hasPlainContentLength(const QString &headerLine);

// The URL as sent: blanks, control and non-ASCII characters (as UTF-8) and the characters
// that a URL cannot carry are percent-encoded; a "%" that starts no escape is encoded too.
QByteArray encodeUrlForRequest(const QString &url);

// A proxy URL as messages may show it: without its password.
QString proxyForDisplay(const QString &url);
