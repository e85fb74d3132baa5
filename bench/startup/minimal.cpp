// The floor for the start-up benchmark: the smallest Qt WebEngine program that shows the same
// page from a custom scheme (files read from the built front end folder).
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QMimeDatabase>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

class DirHandler : public QWebEngineUrlSchemeHandler {
 public:
  explicit DirHandler(QString root) : root_(std::move(root)) {}
  void requestStarted(QWebEngineUrlRequestJob* job) override {
    QFile f(root_ + job->requestUrl().path());
    if (!f.open(QIODevice::ReadOnly)) {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    auto* buffer = new QBuffer(job);
    buffer->setData(f.readAll());
    buffer->open(QIODevice::ReadOnly);
    const QString path = job->requestUrl().path();
    QByteArray type = path.endsWith(".js") ? "text/javascript" : QMimeDatabase().mimeTypeForFile(path).name().toUtf8();
    job->reply(type, buffer);
  }

 private:
  QString root_;
};

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  QWebEngineUrlScheme scheme("app");
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled |
                  QWebEngineUrlScheme::LocalAccessAllowed);
  QWebEngineUrlScheme::registerScheme(scheme);
  int qargc = 1;
  QApplication app(qargc, argv);
  DirHandler handler(QString::fromLocal8Bit(argv[1]));
  QWebEngineProfile::defaultProfile()->installUrlSchemeHandler("app", &handler);
  QWebEngineView view;
  view.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  view.setAttribute(Qt::WA_TranslucentBackground);
  view.page()->setBackgroundColor(Qt::transparent);
  view.resize(400, 800);
  view.setUrl(QUrl("app://localhost/index.html"));
  view.show();
  return app.exec();
}
