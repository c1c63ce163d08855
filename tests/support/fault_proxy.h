#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QRandomGenerator>

#include <map>
#include <memory>

class QTcpServer;
class QTcpSocket;

namespace kelmora::test {

// A TCP proxy on 127.0.0.1 in front of a real HTTP server, which injects the
// faults of a bad network into its HTTP/1.1 traffic:
//   - lose answers: the request is forwarded, the server handles it, and the
//     connection to the client is dropped when the answer starts to come
//     back (the client never learns the outcome);
//   - delay answers by a number of milliseconds;
//   - hang: requests are read and neither forwarded nor answered;
//   - refuse connections: the port stops listening (connection refused).
// Faults are chosen per request, at random with a fixed seed, so a run is
// reproducible. Requests are framed by their headers and Content-Length
// (the app's requests are; chunked request bodies are not supported).
class FaultProxy : public QObject
{
    Q_OBJECT

public:
    explicit FaultProxy(quint16 upstreamPort, quint32 seed = 1, QObject *parent = nullptr);
    ~FaultProxy() override;

    bool listen();
    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>"
    QString baseUrl() const;

    // Share (0..1) of answers lost after their request was forwarded.
    void setLoseAnswerRate(double rate) { m_loseRate = rate; }
    // Share (0..1) of the other answers delayed, and by how long.
    void setDelay(double rate, int milliseconds)
    {
        m_delayRate = rate;
        m_delayMs = milliseconds;
    }
    // While on, requests get no answer (and the server never sees them).
    void setHanging(bool hanging) { m_hanging = hanging; }
    // While on, connections are refused (open ones are dropped); off listens
    // again on the same port.
    bool setRefusing(bool refusing);

    int forwardedRequests() const { return m_forwarded; }
    int lostAnswers() const { return m_lost; }
    int delayedAnswers() const { return m_delayed; }

private:
    enum class Fate { Pass, Lose, Delay };
    struct Link
    {
        QPointer<QTcpSocket> client;
        QPointer<QTcpSocket> upstream;
        QByteArray pending;   // client bytes not yet framed into a request
        QByteArray toUpstream; // framed requests waiting for the upstream connection
        Fate fate = Fate::Pass;
        bool hung = false;
        bool closed = false;
    };

    void onNewConnection();
    void onClientData(const std::shared_ptr<Link> &link);
    void onUpstreamData(const std::shared_ptr<Link> &link);
    void close(const std::shared_ptr<Link> &link);
    Fate chooseFate();

    quint16 m_upstreamPort;
    QRandomGenerator m_random;
    QTcpServer *m_server = nullptr;
    quint16 m_port = 0;
    double m_loseRate = 0;
    double m_delayRate = 0;
    int m_delayMs = 0;
    bool m_hanging = false;
    int m_forwarded = 0;
    int m_lost = 0;
    int m_delayed = 0;
    std::map<QTcpSocket *, std::shared_ptr<Link>> m_links;
};

} // namespace kelmora::test
