#include "app/instance_channel.hpp"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <iterator>
#include <system_error>

namespace velmor::app {

namespace {

constexpr qsizetype kRequestSize = sizeof(kShowRequest) - 1;
constexpr qsizetype kAnswerSize = sizeof(kShowAnswer) - 1;
// Socket paths are limited to 104 bytes on some systems and 108 on Linux.
constexpr qsizetype kMaxSocketPath = 100;

}  // namespace

QString instance_channel_name(const std::filesystem::path& data_dir) {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::weakly_canonical(data_dir, ec);
  if (ec) dir = data_dir.lexically_normal();
  const QByteArray key = QString::fromStdU16String(dir.u16string()).toUtf8();
  const QString name =
      QStringLiteral("velmor-") +
      QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).left(8).toHex());
#if defined(_WIN32)
  return name;
#else
  // The runtime directory is the user's own: nobody else can take the name there first.
  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (runtime.isEmpty()) return name;
  const QString path = QDir(runtime).filePath(name);
  return path.toUtf8().size() <= kMaxSocketPath ? path : name;
#endif
}

InstanceChannel::InstanceChannel(std::function<void()> on_show, QObject* parent)
    : QObject(parent), on_show_(std::move(on_show)) {}

InstanceChannel::~InstanceChannel() {
  if (server_) server_->close();
}

std::optional<QString> InstanceChannel::listen(const QString& name) {
  delete server_;
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  server_->setMaxPendingConnections(kMaxClients);
  if (!server_->listen(name)) {
    if (server_->serverError() != QAbstractSocket::AddressInUseError) return server_->errorString();
    // Left by a process of this profile that ended without closing it.
    QLocalServer::removeServer(name);
    if (!server_->listen(name)) return server_->errorString();
  }
  connect(server_, &QLocalServer::newConnection, this, &InstanceChannel::accept_clients);
  return std::nullopt;
}

QString InstanceChannel::server_path() const { return server_ ? server_->fullServerName() : QString(); }

void InstanceChannel::accept_clients() {
  while (QLocalSocket* client = server_->nextPendingConnection()) {
    if (std::ssize(clients_) >= kMaxClients) make_room();
    serve(client);
  }
}

std::list<InstanceChannel::Client>::iterator InstanceChannel::find(QLocalSocket* socket) {
  return std::find_if(clients_.begin(), clients_.end(), [socket](const Client& c) { return c.socket == socket; });
}

void InstanceChannel::make_room() {
  auto oldest = std::find_if(clients_.begin(), clients_.end(), [](const Client& c) { return c.silent; });
  if (oldest == clients_.end()) oldest = clients_.begin();
  QLocalSocket* socket = oldest->socket;
  // Its slot is free now, not when the socket is finally deleted.
  clients_.erase(oldest);
  socket->abort();
  socket->deleteLater();
}

void InstanceChannel::serve(QLocalSocket* client) {
  clients_.push_back({client});
  auto* request = new QByteArray();
  auto* deadline = new QTimer(client);
  deadline->setSingleShot(true);
  // Every way out ends here once: the socket goes, the slot is free again (if it was not given away).
  connect(client, &QObject::destroyed, this, [this, client, request] {
    delete request;
    if (auto it = find(client); it != clients_.end()) clients_.erase(it);
  });
  const auto drop = [client] {
    client->abort();
    client->deleteLater();
  };
  connect(deadline, &QTimer::timeout, client, drop);
  connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
  connect(client, &QLocalSocket::errorOccurred, client, drop);
  connect(client, &QLocalSocket::readyRead, client, [this, client, request, drop] {
    if (auto it = find(client); it != clients_.end()) it->silent = false;
    if (request->size() >= kRequestSize) {  // answered already: anything more is not taken
      drop();
      return;
    }
    // One byte past the request is enough to tell that a client sends too much.
    request->append(client->read(kRequestSize - request->size() + 1));
    const QByteArray wanted(kShowRequest, kRequestSize);
    if (request->size() > kRequestSize || !wanted.startsWith(*request)) {
      drop();
      return;
    }
    if (request->size() < kRequestSize) return;
    if (on_show_) on_show_();
    client->write(kShowAnswer, kAnswerSize);
    client->disconnectFromServer();
  });
  deadline->start(kRequestTimeoutMs);
}

bool ask_running_instance_to_show(const QString& name, std::chrono::milliseconds budget) {
  QElapsedTimer clock;
  clock.start();
  const auto left = [&] { return static_cast<int>(std::max<qint64>(0, budget.count() - clock.elapsed())); };
  while (left() > 0) {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (socket.waitForConnected(left())) {
      socket.write(kShowRequest, kRequestSize);
      QByteArray answer;
      if (socket.waitForBytesWritten(left())) {
        while (answer.size() < kAnswerSize && left() > 0) {
          if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(left())) break;
          answer.append(socket.read(kAnswerSize - answer.size()));
        }
      }
      if (answer == QByteArray(kShowAnswer, kAnswerSize)) return true;
      // Closed before answering: the running process gave this connection's slot to another client
      // (local processes may hold its few slots). Ask again while the budget lasts.
      socket.abort();
    }
    // Nobody listens yet (the running process may still be starting), or the channel was busy.
    QThread::msleep(static_cast<unsigned long>(std::min(20, left())));
  }
  return false;
}

}  // namespace velmor::app
