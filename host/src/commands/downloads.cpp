// The web view's downloads (a page clicking a link with a download name): saved into the download folder
// (the one chosen in the settings, else Downloads) under the first free name, written to a hidden temporary
// file and renamed into that name once whole. The window whose page asked hears how far it is
// ("download-progress") and how it ended ("download-finished"), both naming the link's address. Temporary
// files that a stopped process left behind are removed at start-up.
#include <QElapsedTimer>
#include <QJsonObject>
#include <QThreadPool>
#include <QUuid>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>

#include <filesystem>
#include <iostream>
#include <memory>

#include "app/framework.hpp"
#include "app/run.hpp"
#include "commands/commands.hpp"
#include "prefs/settings_manager.hpp"

namespace velmor::app {
namespace {

// Progress goes to the page at most this often.
constexpr qint64 kProgressEveryMs = 100;

const QString kProgressEvent = QStringLiteral("download-progress");
const QString kFinishedEvent = QStringLiteral("download-finished");

// The program's window showing the page that asked for the download, or null.
WebWindow* window_of(App& app, const QWebEngineDownloadRequest& download) {
  for (WebWindow* w : app.windows()) {
    if (w->page() != download.page()) continue;
    const auto address = w->page_address();
    return address && app.is_own_origin(*address) ? w : nullptr;
  }
  return nullptr;
}

// The download folder chosen in the settings (empty: the Downloads folder).
QString chosen_download_folder(App& app) {
  auto settings = app.state<prefs::SettingsManager>();
  return settings ? QString::fromStdString(settings->get_settings().files.download_location) : QString();
}

void finish(App& app, const QString& label, const QString& url, const commands::SaveResult& saved) {
  QJsonObject payload{{QStringLiteral("url"), url}};
  if (saved.error.isEmpty()) {
    payload.insert(QStringLiteral("path"), saved.path);
  } else {
    payload.insert(QStringLiteral("error"), saved.error);
    std::cerr << "Failed to save a download: " << saved.error.toStdString() << std::endl;
  }
  app.emit_to(label, kFinishedEvent, bridge::to_json_text(payload));
}

void start_download(App& app, QWebEngineDownloadRequest* download) {
  WebWindow* window = window_of(app, *download);
  if (!window) {
    // Not asked by one of the program's pages: nothing is saved.
    download->cancel();
    return;
  }
  const QString label = window->label();
  const QString url = download->url().toString();
  QString name = download->suggestedFileName();
  if (!commands::is_plain_file_name(name)) name = QStringLiteral("download");

  const commands::DirResult folder = commands::download_folder(chosen_download_folder(app));
  if (!folder.dir) {
    download->cancel();
    finish(app, label, url, {{}, QStringLiteral("Failed to get downloads directory: ") + folder.error});
    return;
  }
  const QString dir = QString::fromStdU16String(folder.dir->u16string());
  download->setDownloadDirectory(dir);
  download->setDownloadFileName(QString(commands::kSaveTemporaryPrefix) + QUuid::createUuid().toString(QUuid::Id128));

  auto since_progress = std::make_shared<QElapsedTimer>();
  since_progress->start();
  QObject::connect(download, &QWebEngineDownloadRequest::receivedBytesChanged, download,
                   [&app, label, url, download, since_progress] {
                     if (since_progress->elapsed() < kProgressEveryMs) return;
                     since_progress->restart();
                     app.emit_to(label, kProgressEvent,
                                 bridge::to_json_text(QJsonObject{{QStringLiteral("url"), url},
                                                                  {QStringLiteral("receivedBytes"), download->receivedBytes()},
                                                                  {QStringLiteral("totalBytes"), download->totalBytes()}}));
                   });
  QObject::connect(download, &QWebEngineDownloadRequest::isFinishedChanged, download, [&app, label, url, name, download, folder] {
    if (!download->isFinished()) return;
    const std::filesystem::path written =
        (std::filesystem::path(download->downloadDirectory().toStdU16String()) / download->downloadFileName().toStdU16String());
    if (download->state() == QWebEngineDownloadRequest::DownloadCompleted) {
      finish(app, label, url, commands::move_to_free_name(written, *folder.dir, name));
    } else {
      std::error_code ignored;
      std::filesystem::remove(written, ignored);
      const QString cause = download->state() == QWebEngineDownloadRequest::DownloadCancelled
                                ? QStringLiteral("the download was cancelled")
                                : download->interruptReasonString();
      finish(app, label, url, {{}, QStringLiteral("Failed to write file: ") + cause});
    }
  });
  download->accept();
}

}  // namespace

void install_download_handler(App& app) {
  // What a crash left half written in the download folders goes once it is surely no save under way
  // (another profile's process may be saving into the same folder). Off the main thread: the folder may
  // be large or on a slow drive.
  QThreadPool::globalInstance()->start(
      [chosen = chosen_download_folder(app)] { commands::sweep_stale_save_temporaries(chosen); });
  app.on_web_profile([&app](QWebEngineProfile& profile) {
    QObject::connect(&profile, &QWebEngineProfile::downloadRequested, &profile,
                     [&app](QWebEngineDownloadRequest* download) { start_download(app, download); });
  });
}

}  // namespace velmor::app
