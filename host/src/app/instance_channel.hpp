// The instance channel of a profile: the process that holds the profile's lock listens on a local
// socket named from the profile's data directory, and a later start of the same profile asks it
// there to show its main window instead of starting a second time.
//
// Any process of the user may connect and send anything. The running end takes one request only,
// "show" and a line break, read without ever blocking the event loop: a client that sends anything
// else, more bytes than that, or not all of it within kRequestTimeoutMs is dropped. At most
// kMaxClients are held at once: a new client takes the slot of the oldest one that has said nothing
// yet (or else of the oldest one), so clients that connect and stay silent never keep a real start
// from being served. The socket is open to the user only.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <filesystem>
#include <functional>
#include <list>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace velmor::app {

inline constexpr char kShowRequest[] = "show\n";
inline constexpr char kShowAnswer[] = "ok\n";

// The channel's name for a data directory: "velmor-" and a hash of the directory, short enough for
// any platform's limit on socket names. On Unix it lies in the user's runtime directory when that
// one is short enough, else in the temporary folder.
QString instance_channel_name(const std::filesystem::path& data_dir);

class InstanceChannel final : public QObject {
  Q_OBJECT
 public:
  static constexpr int kRequestTimeoutMs = 1000;
  static constexpr int kMaxClients = 4;

  // `on_show` runs on the event loop's thread once per accepted request.
  explicit InstanceChannel(std::function<void()> on_show, QObject* parent = nullptr);
  ~InstanceChannel() override;

  // Listens on `name`, for this user only. The caller holds the profile's lock, so a socket left
  // under that name by a process that ended is removed first. The cause of a failure.
  std::optional<QString> listen(const QString& name);
  QString server_path() const;

 private:
  struct Client {
    QLocalSocket* socket;
    bool silent = true;  // nothing received yet
  };

  void accept_clients();
  void make_room();
  void serve(QLocalSocket* client);
  std::list<Client>::iterator find(QLocalSocket* socket);

  std::function<void()> on_show_;
  QLocalServer* server_ = nullptr;
  std::list<Client> clients_;  // oldest first
};

// Asks the process listening on `name` to show its main window, trying again while nobody listens
// yet (a process still starting) or the connection ends without the answer (the channel made room
// for another client), for at most `budget` in all. True once the process has answered.
bool ask_running_instance_to_show(const QString& name, std::chrono::milliseconds budget);

}  // namespace velmor::app
