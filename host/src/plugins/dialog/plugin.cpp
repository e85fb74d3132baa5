// Native dialogs: open (files or a folder), save, message, ask, confirm. Each dialog is shown
// without a nested event loop and answers its call when the user closes it.
#include <QFileDialog>
#include <QJsonArray>
#include <QMessageBox>
#include <QPushButton>

#include "plugins/plugins.hpp"

namespace velmor::plugins {
namespace {

using bridge::CallContext;
using bridge::Responder;

// Turns [{name, extensions}] into Qt's filter string. For example, {name: "Images", extensions:
// ["png", "jpg"]} gives "Images (*.png *.jpg)", and several filters are joined by ";;".
QString name_filters(const QJsonArray& filters) {
  QStringList out;
  for (const auto& f : filters) {
    const QJsonObject o = f.toObject();
    QStringList patterns;
    for (const auto& ext : o.value(QLatin1String("extensions")).toArray()) patterns << QStringLiteral("*.") + ext.toString();
    out << QStringLiteral("%1 (%2)").arg(o.value(QLatin1String("name")).toString(), patterns.join(QLatin1Char(' ')));
  }
  return out.join(QStringLiteral(";;"));
}

QFileDialog* file_dialog(app::App& app, const CallContext& ctx, const QJsonObject& o) {
  // The dialog is parented to the calling window, found by ctx.label, and Qt deletes it on close,
  // so nothing else has to free it.
  auto* dialog = new QFileDialog(app.window(ctx.label));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(o.value(QLatin1String("title")).toString());
  const QString default_path = o.value(QLatin1String("defaultPath")).toString();
  // An existing directory opens the dialog in that directory; any other path, even one that does
  // not exist, opens its parent with the file name preselected.
  if (!default_path.isEmpty()) {
    const QFileInfo info(default_path);
    if (info.isDir()) {
      dialog->setDirectory(default_path);
    } else {
      dialog->setDirectory(info.absolutePath());
      dialog->selectFile(info.fileName());
    }
  }
  const QString filters = name_filters(o.value(QLatin1String("filters")).toArray());
  // An empty filter list leaves Qt's default filter in place.
  if (!filters.isEmpty()) dialog->setNameFilter(filters);
  return dialog;
}

void message_box(app::App& app, const CallContext& ctx, const QJsonObject& args, const Responder& r, int buttons) {
  auto* box = new QMessageBox(app.window(ctx.label));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setText(args.value(QLatin1String("message")).toString());
  box->setWindowTitle(args.value(QLatin1String("title")).toString());
  const QString kind = args.value(QLatin1String("kind")).toString();
  // A missing or unknown kind shows the information icon.
  box->setIcon(kind == QLatin1String("error")     ? QMessageBox::Critical
               : kind == QLatin1String("warning") ? QMessageBox::Warning
                                                  : QMessageBox::Information);
  // This holds the button whose click means acceptance, and the finished handler compares against
  // it.
  QPushButton* yes = nullptr;
  // A missing or empty label falls back to the given default.
  auto label = [&args](const char* key, const char* fallback) {
    const QString v = args.value(QLatin1String(key)).toString();
    return v.isEmpty() ? QString::fromLatin1(fallback) : v;
  };
  // 1 is message (a single OK), 2 is ask (Yes/No), and any other value is confirm (OK/Cancel).
  if (buttons == 1) {
    yes = box->addButton(label("okLabel", "OK"), QMessageBox::AcceptRole);
  } else if (buttons == 2) {
    yes = box->addButton(label("okLabel", "Yes"), QMessageBox::YesRole);
    box->addButton(label("cancelLabel", "No"), QMessageBox::NoRole);
  } else {
    yes = box->addButton(label("okLabel", "OK"), QMessageBox::AcceptRole);
    box->addButton(label("cancelLabel", "Cancel"), QMessageBox::RejectRole);
  }
  // Closing the box in any way other than the yes button resolves false for ask and confirm;
  // message always resolves null.
  QObject::connect(box, &QMessageBox::finished, box, [box, yes, r, buttons](int) {
    const bool accepted = box->clickedButton() == yes;
    if (buttons == 1) {
      r.resolve(QJsonValue::Null);
    } else {
      r.resolve(accepted);
    }
  });
  // open() returns at once, and the call is answered only from the finished handler.
  box->open();
}

class DialogPlugin final : public app::Plugin {
 public:
  QString name() const override { return QStringLiteral("dialog"); }
  std::optional<QString> build(app::App& app) override {
    // Only a raw pointer is kept, so the handlers rely on the app outliving the plugin and on
    // build having run.
    app_ = &app;
    return std::nullopt;
  }

  // All held by "dialog:default".
  std::vector<app::PluginOperation> operations() override {
    auto box = [this](int buttons) {
      return [this, buttons](const CallContext& ctx, const QString&, const QJsonObject& args, Responder r) {
        message_box(*app_, ctx, args, r, buttons);
      };
    };
    return {
        {{QStringLiteral("open"), true},
         [this](const CallContext& ctx, const QString&, const QJsonObject& args, Responder r) {
           const QJsonObject o = args.value(QLatin1String("options")).toObject();
           // directory decides the mode ahead of multiple, but the shape of the result still
           // follows multiple alone.
           const bool directory = o.value(QLatin1String("directory")).toBool();
           const bool multiple = o.value(QLatin1String("multiple")).toBool();
           auto* dialog = file_dialog(*app_, ctx, o);
           dialog->setAcceptMode(QFileDialog::AcceptOpen);
           dialog->setFileMode(directory  ? QFileDialog::Directory
                               : multiple ? QFileDialog::ExistingFiles
                                          : QFileDialog::ExistingFile);
           if (directory) dialog->setOption(QFileDialog::ShowDirsOnly);
           QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, r, multiple](int result) {
             const QStringList files = dialog->selectedFiles();
             // Cancelling or selecting nothing resolves null rather than rejecting the call.
             if (result != QDialog::Accepted || files.isEmpty()) return r.resolve(QJsonValue::Null);
             // With multiple set, the answer is an array of paths; otherwise it is a single path
             // string.
             if (multiple) return r.resolve(QJsonArray::fromStringList(files));
             r.resolve(files.first());
           });
           dialog->open();
         }},
        {{QStringLiteral("save"), true},
         [this](const CallContext& ctx, const QString&, const QJsonObject& args, Responder r) {
           auto* dialog = file_dialog(*app_, ctx, args.value(QLatin1String("options")).toObject());
           // The save dialog only picks a path; nothing is written here.
           dialog->setAcceptMode(QFileDialog::AcceptSave);
           QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, r](int result) {
             const QStringList files = dialog->selectedFiles();
             if (result != QDialog::Accepted || files.isEmpty()) return r.resolve(QJsonValue::Null);
             r.resolve(files.first());
           });
           dialog->open();
         }},
        {{QStringLiteral("message"), true}, box(1)},
        {{QStringLiteral("ask"), true}, box(2)},
        {{QStringLiteral("confirm"), true}, box(3)},
    };
  }

 private:
  app::App* app_ = nullptr;
};

}  // namespace

std::unique_ptr<app::Plugin> dialog() { return std::make_unique<DialogPlugin>(); }

}  // namespace velmor::plugins
