#pragma once

#include "platform/lineserver.h"
#include "platform/qt/backgroundlookup.h"

#include <QObject>
#include <QTcpServer>

#include <map>

class QTcpSocket;

namespace platform {

// The line server on Qt's QTcpServer. Each connection's read buffer is bounded, so a client
// that floods or stops reading is held back by TCP itself rather than by memory here.
class QtLineServer : public LineServer {
public:
    // Who listens on a TCP port, as findAddressHolder tells it; run on a worker thread.
    using HolderLookup = std::function<QString(int port, const std::atomic<bool> &cancelled)>;

    explicit QtLineServer(HolderLookup lookup = {});
    ~QtLineServer() override;

    QtLineServer(const QtLineServer &) = delete;
    QtLineServer &operator=(const QtLineServer &) = delete;

    bool listen(const QString &address, int port) override;
    void stop() override;
    bool isListening() const override { return m_server.isListening(); }
    int port() const override { return m_server.serverPort(); }
    QString errorString() const override { return m_error; }
    bool addressInUse() const override { return m_inUse; }
    void findAddressHolder() override;

    void send(int32_t id, const QByteArray &bytes) override;
    void close(int32_t id) override;

private:
    void onNewConnection();
    // Hands over what has arrived while the connection's unsent output is under the bound.
    void pump(int32_t id);
    void written(int32_t id);
    void onGone(int32_t id);
    QTcpSocket *find(int32_t id) const;
    // Detaches a socket from this server and lets it end by itself.
    void release(QTcpSocket *socket);

    // Receiver of every connection's signals: disconnecting from it silences a socket.
    QObject m_context;
    QTcpServer m_server;
    std::map<int32_t, QTcpSocket *> m_connections;
    int32_t m_lastId = 0;
    QString m_error;
    bool m_inUse = false;
    int m_triedPort = 0; // the port of the last listen
    HolderLookup m_lookup;
    BackgroundLookup m_holderLookup;
};

} // namespace platform
