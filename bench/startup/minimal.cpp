// The floor for the start-up and window benchmarks: the smallest Qt WebEngine program that shows the
// same page from a custom scheme (files read from the built front end folder). Each line on standard
// input, "<page> <width> <height>", opens one more window showing that page; "loaded <page>" is
// printed once it has loaded.
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QSocketNotifier>
#include <QTextStream>
#include <QMimeDatabase>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

class DirHandler : public QWebEngineUrlSchemeHandler {
 public:
  explicit DirHandler(QString root) : root_(std::move(root)) {}
  void requestStarted(QWebEngineUrlRequestJob* job) override {
    QFile f(root_ + job->requestUrl().path());
    if (!f.open(QIODevice::ReadOnly)) {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    // The buffer is a child of the job, so it lives exactly as long as the request. The whole file
    // is read into memory first.
    auto* buffer = new QBuffer(job);
    buffer->setData(f.readAll());
    buffer->open(QIODevice::ReadOnly);
    const QString path = job->requestUrl().path();
    // Files ending in .js are forced to text/javascript; any other type comes from the MIME
    // database by file name.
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
  // Qt gets only the program name, so the directory in argv[1] is never parsed as a Qt option.
  int qargc = 1;
  QApplication app(qargc, argv);
  // The handler lives on main's stack, which outlasts app.exec(), so the profile never points at a
  // dead handler.
  DirHandler handler(QString::fromLocal8Bit(argv[1]));
  QWebEngineProfile::defaultProfile()->installUrlSchemeHandler("app", &handler);
  // The first window always shows index.html at 400x800, and no "loaded" line is printed for it.
  QWebEngineView view;
  view.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  view.setAttribute(Qt::WA_TranslucentBackground);
  view.page()->setBackgroundColor(Qt::transparent);
  view.resize(400, 800);
  view.setUrl(QUrl("app://localhost/index.html"));
  view.show();

  std::vector<std::unique_ptr<QWebEngineView>> more;
  // The notifier fires when standard input is readable, and each activation reads one line.
  QSocketNotifier input(0, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&]() {
    std::string line;
    if (!std::getline(std::cin, line)) {
      // At end of input the notifier is turned off; otherwise a readable EOF would keep it firing.
      input.setEnabled(false);
      return;
    }
    QString page;
    int width = 0;
    int height = 0;
    QString text = QString::fromStdString(line);
    // "chat.html 800 600" gives page "chat.html", width 800 and height 600. A line with a missing
    // page or a non-positive size opens nothing.
    QTextStream(&text) >> page >> width >> height;
    if (page.isEmpty() || width <= 0 || height <= 0) return;
    auto extra = std::make_unique<QWebEngineView>();
    extra->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    extra->setAttribute(Qt::WA_TranslucentBackground);
    extra->page()->setBackgroundColor(Qt::transparent);
    extra->resize(width, height);
    // A line is printed on every loadFinished, whatever the success flag. It is flushed at once so
    // a reader on a pipe sees it without delay.
    QObject::connect(extra.get(), &QWebEngineView::loadFinished, [page](bool) {
      std::printf("loaded %s\n", page.toUtf8().constData());
      std::fflush(stdout);
    });
    extra->setUrl(QUrl(QStringLiteral("app://localhost/") + page));
    extra->show();
    // The views are owned here so they stay open until the process exits.
    more.push_back(std::move(extra));
  });
  return app.exec();
}
