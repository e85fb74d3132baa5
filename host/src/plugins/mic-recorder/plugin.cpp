// Microphone recorder: one recording at a time for the whole program, from the default input
// device, written as 16-bit PCM WAV into "recordings" of the application data directory, named
// by the start time (yyyyMMddhhmmss.wav). The recording belongs to the window that started it: only that
// window can stop it (and get its file), a start from another window is refused while it runs, and it
// ends when its window goes away.
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMediaDevices>
#include <QtEndian>

#include "plugins/plugins.hpp"

namespace velmor::plugins {
namespace {

// Builds the fixed 44-byte RIFF/WAVE header for 16-bit PCM, using the channel count and sample
// rate of format. data_bytes is the length of the sample data that follows; it is 0 as a
// placeholder while recording.
QByteArray wav_header(const QAudioFormat& format, quint32 data_bytes) {
  QByteArray h(44, '\0');
  auto put32 = [&h](int at, quint32 v) { qToLittleEndian<quint32>(v, h.data() + at); };
  auto put16 = [&h](int at, quint16 v) { qToLittleEndian<quint16>(v, h.data() + at); };
  const quint16 channels = quint16(format.channelCount());
  const quint32 rate = quint32(format.sampleRate());
  memcpy(h.data(), "RIFF", 4);
  // The RIFF chunk size counts everything after its own 8 bytes, which is the 36 remaining header
  // bytes plus the data.
  put32(4, 36 + data_bytes);
  memcpy(h.data() + 8, "WAVEfmt ", 8);
  put32(16, 16);
  put16(20, 1);  // PCM
  put16(22, channels);
  put32(24, rate);
  // Byte rate assumes 2 bytes per sample, matching the Int16 format that start() enforces; 44100
  // Hz mono gives 88200 bytes per second.
  put32(28, rate * channels * 2);
  // Block align is the number of bytes per frame, e.g. 2 for mono or 4 for stereo.
  put16(32, quint16(channels * 2));
  put16(34, 16);
  memcpy(h.data() + 36, "data", 4);
  put32(40, data_bytes);
  return h;
}

// Holds one recording for all windows. source_ being set means a recording runs; input_, file_,
// format_ and owner_ are meaningful only then, are set together at the end of start() and are
// cleared in stop().
class MicRecorderPlugin final : public app::Plugin {
 public:
  QString name() const override { return QStringLiteral("mic-recorder"); }
  std::optional<QString> build(app::App& app) override {
    app_ = &app;
    return std::nullopt;
  }

  // Both held by "mic-recorder:default".
  std::vector<app::PluginOperation> operations() override {
    return {
        {{QStringLiteral("start_recording"), true},
         [this](const bridge::CallContext& ctx, const QString&, const QJsonObject&, bridge::Responder r) {
           if (auto e = start(ctx.label)) return r.reject(*e);
           r.resolve(QJsonValue::Null);
         }},
        {{QStringLiteral("stop_recording"), true},
         [this](const bridge::CallContext& ctx, const QString&, const QJsonObject&, bridge::Responder r) {
           // The owner check applies only while recording; with nothing under way, stop() gives
           // its own refusal. On success the finished file's path is the result.
           if (source_ && ctx.label != owner_) {
             return r.reject(QStringLiteral("the recording under way belongs to another window"));
           }
           QString path;
           if (auto e = stop(path)) return r.reject(*e);
           r.resolve(path);
         }},
    };
  }

  void window_event(app::App&, app::WebWindow& window, const app::WindowEvent& event) override {
    // Only the destruction of the owning window ends the recording; the file is finished and kept,
    // and its path is discarded.
    if (event.kind != app::WindowEvent::Kind::Destroyed || !source_ || window.label() != owner_) return;
    QString ignored;
    stop(ignored);
  }

  void exiting(app::App&) override {
    QString ignored;
    // Rewrites the header at exit so the file on disk is a complete WAV.
    if (source_) stop(ignored);
  }

 private:
  std::optional<QString> start(const QString& label) {
    // The window that owns the running recording gets a different refusal from any other window.
    if (source_ && label != owner_) return QStringLiteral("another window is recording a voice clip");
    if (source_) return QStringLiteral("a recording is already under way");
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull()) return QStringLiteral("no audio input device is available");
    // Keeps the device's preferred rate and channel count but forces 16-bit samples, because
    // wav_header writes a 16-bit layout. If that is refused, it falls back to 44100 Hz mono before
    // giving up.
    QAudioFormat format = device.preferredFormat();
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format)) {
      format.setSampleRate(44100);
      format.setChannelCount(1);
      if (!device.isFormatSupported(format)) return QStringLiteral("the input device cannot record 16-bit audio");
    }
    auto dir = app_->app_data_dir();
    if (!dir) return QStringLiteral("the application data directory is unknown");
    const QString folder = QString::fromStdString((*dir / "recordings").string());
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder)) return QStringLiteral("cannot create %1").arg(folder);
    const QString path =
        folder + QLatin1Char('/') + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss")) +
        QStringLiteral(".wav");
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      return QStringLiteral("cannot write %1: %2").arg(path, file->errorString());
    }
    // Placeholder header with a zero data length, overwritten with the real size in stop().
    file->write(wav_header(format, 0));
    auto source = std::make_unique<QAudioSource>(device, format);
    // Pull mode: the recorder copies what the device delivers into the file.
    QIODevice* input = source->start();
    if (input) {
      QFile* out = file.get();
      // Each chunk the device signals is appended straight to the file; input is the connection's
      // context, so the connection ends with the device.
      QObject::connect(input, &QIODevice::readyRead, input, [input, out] { out->write(input->readAll()); });
    }
    // The connection is made before the error check. On failure the half-written file is closed
    // and deleted, so no empty recording is left behind.
    if (!input || source->error() != QAudio::NoError) {
      file->close();
      QFile::remove(path);
      return QStringLiteral("the input device could not be opened (error %1)").arg(int(source->error()));
    }
    // Members are set only after every step has succeeded, so a failed start leaves the recorder
    // idle.
    format_ = format;
    input_ = input;
    file_ = std::move(file);
    source_ = std::move(source);
    owner_ = label;
    return std::nullopt;
  }

  std::optional<QString> stop(QString& path) {
    if (!source_) return QStringLiteral("no recording is under way");
    // Drains what the device still holds before stopping; input_ is cleared because it is
    // destroyed with source_ on the next lines.
    if (input_) file_->write(input_->readAll());
    input_ = nullptr;
    source_->stop();
    source_.reset();
    const qint64 size = file_->size();
    // The data length is the file size past the header, e.g. 88244 bytes on disk gives 88200 bytes
    // of samples; a file no larger than the header yields 0.
    const quint32 data_bytes = size > 44 ? quint32(size - 44) : 0;
    // Seeks back to overwrite the placeholder header in place.
    file_->seek(0);
    file_->write(wav_header(format_, data_bytes));
    file_->close();
    path = file_->fileName();
    file_.reset();
    owner_.clear();
    return std::nullopt;
  }

  app::App* app_ = nullptr;
  std::unique_ptr<QAudioSource> source_;
  QIODevice* input_ = nullptr;  // owned by source_
  std::unique_ptr<QFile> file_;
  QAudioFormat format_;
  QString owner_;  // label of the window whose recording this is
};

}  // namespace

std::unique_ptr<app::Plugin> mic_recorder() { return std::make_unique<MicRecorderPlugin>(); }

}  // namespace velmor::plugins
