#include "app/web_window.hpp"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QKeyEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QJsonObject>
#include <QJsonValue>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include <utility>

#include "app/framework.hpp"
#include "app/media_permission.hpp"
#include "app/profile.hpp"
#include "app/platform/window_platform.hpp"
#include "bridge/bridge.hpp"

namespace velmor::app {
namespace {

constexpr int kResizeBorder = 5;

// The zoom steps of the zoom keys, as browsers offer them; the web view takes 25 % to 500 %.
constexpr std::array<double, 17> kZoomSteps{0.25, 1.0 / 3, 0.5, 2.0 / 3, 0.75, 0.8, 0.9, 1.0, 1.1,
                                            1.25, 1.5, 1.75, 2.0, 2.5, 3.0, 4.0, 5.0};

double next_zoom(double current, bool in) {
  constexpr double kSlack = 0.001;
  if (in) {
    const auto it = std::find_if(kZoomSteps.begin(), kZoomSteps.end(), [&](double z) { return z > current + kSlack; });
    return it == kZoomSteps.end() ? kZoomSteps.back() : *it;
  }
  const auto it = std::find_if(kZoomSteps.rbegin(), kZoomSteps.rend(), [&](double z) { return z < current - kSlack; });
  return it == kZoomSteps.rend() ? kZoomSteps.front() : *it;
}

Qt::WindowFlags flags_for(const WindowOptions& o) {
  Qt::WindowFlags f = Qt::Window;
  if (o.skip_taskbar) f = Qt::Tool;
  if (!o.decorations) {
    f |= Qt::FramelessWindowHint;
  } else {
    f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
    if (o.minimizable) f |= Qt::WindowMinimizeButtonHint;
    if (o.maximizable && o.resizable) f |= Qt::WindowMaximizeButtonHint;
    if (o.closable) f |= Qt::WindowCloseButtonHint;
  }
  if (!o.shadow) f |= Qt::NoDropShadowWindowHint;
  if (o.always_on_top) f |= Qt::WindowStaysOnTopHint;
  if (o.always_on_bottom) f |= Qt::WindowStaysOnBottomHint;
  if (!o.focusable) f |= Qt::WindowDoesNotAcceptFocus;
  return f;
}

// The engine's own alert, confirm and prompt dialogs run a nested event loop on the host's thread in
// which the engine holds back its work for every window: while one is open no window paints or hears
// the bridge. A page is answered at once instead (nothing shown, "Cancel"), and the request is logged.
//
// `leaving_for` hears of every navigation of the window's own document before it starts.
class ProgramPage final : public QWebEnginePage {
 public:
  ProgramPage(QWebEngineProfile* profile, QObject* parent, QString label, std::function<void(const QUrl&)> leaving_for)
      : QWebEnginePage(profile, parent), label_(std::move(label)), leaving_for_(std::move(leaving_for)) {}

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override {
    if (is_main_frame && leaving_for_) leaving_for_(url);
    return QWebEnginePage::acceptNavigationRequest(url, type, is_main_frame);
  }
  void javaScriptAlert(const QUrl&, const QString&) override { refuse("alert"); }
  bool javaScriptConfirm(const QUrl&, const QString&) override {
    refuse("confirm");
    return false;
  }
  bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override {
    refuse("prompt");
    return false;
  }

 private:
  void refuse(const char* kind) const {
    std::fprintf(stderr, "Window '%s' asked for the engine's %s dialog; refused, it would stop every window\n",
                 qPrintable(label_), kind);
  }
  QString label_;
  std::function<void(const QUrl&)> leaving_for_;
};

}  // namespace

WebWindow::WebWindow(App& app, WindowOptions options, QWebEngineProfile* profile, QWidget* parent)
    : QWidget(parent),
      app_(app),
      options_(std::move(options)),
      key_hold_(!options_.javascript_disabled && options_.url != QLatin1String("about:blank")) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowFlags(flags_for(options_));
  setWindowTitle(options_.title);
  setWindowIcon(app_.default_icon());
  if (options_.transparent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
  }
  if (!options_.focus) setAttribute(Qt::WA_ShowWithoutActivating);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  view_ = new QWebEngineView(this);
  // A page of another origin gets no transport: it is taken away before the window navigates there,
  // so that the new document never has it, and given back once one of the program's pages has loaded
  // again (the foreign document is gone by then).
  auto* page = new ProgramPage(profile, view_, options_.label, [this](const QUrl& url) {
    if (!app_.is_own_origin(url)) attach_transport(false);
  });
  view_->setPage(page);
  grant_media_to_own_pages(page);
  if (options_.transparent) page->setBackgroundColor(Qt::transparent);
  if (options_.background_color) page->setBackgroundColor(*options_.background_color);
  page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, !options_.javascript_disabled);
  page->settings()->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, true);
  page->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
  page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
  view_->setAcceptDrops(options_.drag_drop_enabled);
  view_->setContextMenuPolicy(Qt::NoContextMenu);
  layout->addWidget(view_);

  endpoint_ = new bridge::Endpoint(
      this, this,
      [this](const bridge::CallContext& ctx, const QString& name, const QJsonObject& args, bridge::Responder r) {
        app_.dispatch(ctx, name, args, std::move(r));
      },
      this);
  // The page learns its window's label before any of its own scripts run, and the profile that
  // get_profile answers (its session file is opened without asking for it first).
  QJsonObject identity_fields{{QStringLiteral("label"), options_.label}};
  if (auto profile = app_.state<ProfileState>()) {
    identity_fields.insert(QStringLiteral("profile"), profile->name ? QJsonValue(*profile->name) : QJsonValue(QJsonValue::Null));
  }
  QWebEngineScript identity;
  identity.setName(QStringLiteral("velmor-window-identity"));
  identity.setInjectionPoint(QWebEngineScript::DocumentCreation);
  identity.setWorldId(QWebEngineScript::MainWorld);
  identity.setRunsOnSubFrames(false);
  identity.setSourceCode(QStringLiteral("window.__VELMOR_WINDOW__ = Object.freeze(%1);")
                             .arg(bridge::to_json_text(QJsonValue(identity_fields))));
  page->scripts().insert(identity);

  channel_ = new QWebChannel(this);
  channel_->registerObject(QStringLiteral("velmor"), endpoint_);
  const QUrl address = app_.page_url(options_.url);
  attach_transport(app_.is_own_origin(address));

  connect(page, &QWebEnginePage::windowCloseRequested, this, [this] {
    if (page_closing_) destroy_window();
  });
  connect(view_, &QWebEngineView::loadFinished, this, [this](bool ok) {
    if (ok && app_.is_own_origin(this->page()->url())) attach_transport(true);
    first_load_done_ = true;
    if (!ok) {
      page_input_ready();
    } else if (key_hold_.holding()) {
      QTimer::singleShot(kInputReadyBoundMs, this, [this] { page_input_ready(); });
    }
    emit page_loaded(ok);
  });
  connect(endpoint_, &bridge::Endpoint::input_ready, this, &WebWindow::page_input_ready);

  view_->installEventFilter(this);
  setMouseTracking(true);
  apply_options();
  view_->setUrl(address);
}

void WebWindow::attach_transport(bool attach) {
  if (attach == transport_attached_) return;
  transport_attached_ = attach;
  page()->setWebChannel(attach ? channel_ : nullptr);
}

WebWindow::~WebWindow() = default;

QWebEnginePage* WebWindow::page() const { return view_->page(); }

std::optional<QUrl> WebWindow::page_address() const {
  if (QWebEnginePage* p = page()) return p->url();
  return std::nullopt;
}

void WebWindow::apply_options() {
  resize(static_cast<int>(options_.width), static_cast<int>(options_.height));
  if (options_.min_width || options_.min_height) {
    setMinimumSize(static_cast<int>(options_.min_width.value_or(0)), static_cast<int>(options_.min_height.value_or(0)));
  }
  if (options_.max_width || options_.max_height) {
    setMaximumSize(static_cast<int>(options_.max_width.value_or(QWIDGETSIZE_MAX)),
                   static_cast<int>(options_.max_height.value_or(QWIDGETSIZE_MAX)));
  }
  if (!options_.resizable) setFixedSize(size());
  if (options_.x && options_.y) {
    move(static_cast<int>(*options_.x), static_cast<int>(*options_.y));
  } else if (options_.center) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect avail = screen->availableGeometry();
      move(avail.center() - QPoint(width() / 2, height() / 2));
    }
  }
}

// Display options that only the window system can apply, once the window has its native handle;
// what it cannot do is said once per window.
void WebWindow::apply_platform_options() {
  const auto report = [this](const char* option, const platform::Outcome& outcome) {
    if (outcome.applied || platform_reported_) return;
    std::fprintf(stderr, "Window %s: %s not applied: %s\n", qPrintable(options_.label), option, qPrintable(outcome.detail));
  };
  if (options_.content_protected) report("contentProtected", platform::set_content_protected(*this, true));
  if (options_.theme) report("theme", platform::set_frame_theme(*this, options_.theme));
  std::fflush(stderr);
  platform_reported_ = true;
}

QString WebWindow::theme() const { return options_.theme.value_or(platform::system_theme()); }

bool WebWindow::zoom_by_key(const QKeyEvent& event) {
  if (!options_.zoom_hotkeys_enabled || !(event.modifiers() & Qt::ControlModifier)) return false;
  if ((event.modifiers() & (Qt::AltModifier | Qt::MetaModifier)) != Qt::NoModifier) return false;
  switch (event.key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      view_->setZoomFactor(next_zoom(view_->zoomFactor(), true));
      return true;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
      view_->setZoomFactor(next_zoom(view_->zoomFactor(), false));
      return true;
    case Qt::Key_0:
      view_->setZoomFactor(1.0);
      return true;
    default:
      return false;
  }
}

// Keys the page did not take come back to the window.
void WebWindow::keyPressEvent(QKeyEvent* event) {
  if (zoom_by_key(*event)) {
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void WebWindow::page_input_ready() {
  // A page that says it can take keys also says that its last double click opened no window.
  end_double_click_hold(nullptr);
  if (!key_hold_.holding()) return;
  QWidget* proxy = view_->focusProxy();
  key_hold_.release(proxy ? proxy : view_);
}

void WebWindow::hand_keys_to(WebWindow* target) {
  if (!target || target == this) return;
  end_double_click_hold(target);
  key_target_ = target;
  key_target_until_ms_ = QDateTime::currentMSecsSinceEpoch() + kKeyHandOverBoundMs;
}

void WebWindow::end_double_click_hold(WebWindow* target) {
  if (!after_double_click_) return;
  auto hold = std::move(after_double_click_);
  if (target) {
    hold->release_each([target](QEvent* e) { target->take_passed_key(e); });
  } else {
    QWidget* proxy = view_->focusProxy();
    hold->release(proxy ? proxy : view_);
  }
}

bool WebWindow::pass_key_on(QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick && options_.label == QLatin1String("main")) {
    end_double_click_hold(nullptr);
    after_double_click_ = std::make_unique<KeyHold>(true);
    QTimer::singleShot(kDoubleClickHoldMs, this, [this, hold = after_double_click_.get()] {
      if (after_double_click_.get() == hold) end_double_click_hold(nullptr);
    });
    return false;
  }
  if (event->type() == QEvent::MouseButtonPress) end_double_click_hold(nullptr);
  if (after_double_click_ && after_double_click_->take(event)) return true;
  if (!key_target_) return false;
  if (event->type() == QEvent::MouseButtonPress || key_target_->isActiveWindow() ||
      QDateTime::currentMSecsSinceEpoch() > key_target_until_ms_) {
    key_target_ = nullptr;
    return false;
  }
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
  key_target_->take_passed_key(event);
  return true;
}

void WebWindow::take_passed_key(QEvent* event) {
  if (key_hold_.take(event)) return;
  QWidget* proxy = view_->focusProxy();
  std::unique_ptr<QEvent> copy(event->clone());
  QCoreApplication::sendEvent(proxy ? proxy : view_, copy.get());
}

void WebWindow::deliver_event(const QString& name, const QString& payload_json) {
  if (!transport_attached_) return;
  emit endpoint_->event(name, payload_json);
}

void WebWindow::tell_page_of_double_click(const QMouseEvent& event) {
  if (event.button() != Qt::LeftButton) return;
  const QPointF at = event.position() / view_->zoomFactor();
  deliver_event(QStringLiteral("velmor://double-click"),
                bridge::to_json_text(QJsonObject{{QStringLiteral("x"), at.x()}, {QStringLiteral("y"), at.y()}}));
}

bool WebWindow::start_system_move() {
  QWindow* handle = windowHandle();
  return handle && handle->startSystemMove();
}

void WebWindow::destroy_window() {
  destroying_ = true;
  close();
}

void WebWindow::notify(WindowEvent::Kind kind) {
  WindowEvent ev{kind};
  app_.window_event(*this, ev);
}

void WebWindow::closeEvent(QCloseEvent* event) {
  // A window that is not closable closes only when the host destroys it.
  if (!destroying_ && !options_.closable) {
    event->ignore();
    return;
  }
  if (!destroying_) {
    if (page_closing_) {  // a second close while the page finishes
      event->ignore();
      return;
    }
    WindowEvent ev{WindowEvent::Kind::CloseRequested};
    app_.window_event(*this, ev);
    if (ev.prevent_default) {
      event->ignore();
      return;
    }
    if (first_load_done_) {
      // The page's last event runs before the window goes, so that a request which must leave with it (a
      // call's end) does; the window goes when the page has run it, or after the bound at the latest.
      page_closing_ = true;
      event->ignore();
      view_->page()->triggerAction(QWebEnginePage::RequestClose);
      QTimer::singleShot(kPageCloseBoundMs, this, [this] { destroy_window(); });
      return;
    }
  }
  event->accept();
  notify(WindowEvent::Kind::Destroyed);
  app_.window_destroyed(label());
}

void WebWindow::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ActivationChange) {
    notify(isActiveWindow() ? WindowEvent::Kind::Focused : WindowEvent::Kind::Blurred);
  }
  QWidget::changeEvent(event);
}

void WebWindow::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  notify(WindowEvent::Kind::Moved);
}

void WebWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  notify(WindowEvent::Kind::Resized);
}

void WebWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  apply_platform_options();
  notify(WindowEvent::Kind::Shown);
}

void WebWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  notify(WindowEvent::Kind::Hidden);
}

bool WebWindow::event(QEvent* event) {
  // A key that reaches the window itself (no focus widget yet) while the page is not ready is kept.
  if (pass_key_on(event) || key_hold_.take(event)) return true;
  return QWidget::event(event);
}

Qt::Edges WebWindow::resize_edges_at(const QPoint& pos) const {
  Qt::Edges edges;
  if (options_.decorations || !options_.resizable || isMaximized() || isFullScreen()) return edges;
  if (pos.x() < kResizeBorder) edges |= Qt::LeftEdge;
  if (pos.x() >= width() - kResizeBorder) edges |= Qt::RightEdge;
  if (pos.y() < kResizeBorder) edges |= Qt::TopEdge;
  if (pos.y() >= height() - kResizeBorder) edges |= Qt::BottomEdge;
  return edges;
}

// Frameless, resizable windows resize from a thin band along their edges: the web view's
// render widget is watched for pointer moves (cursor shape) and presses (system resize).
bool WebWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ChildAdded && watched == view_) {
    if (auto* child = static_cast<QChildEvent*>(event)->child(); child && child->isWidgetType()) {
      child->installEventFilter(this);
      static_cast<QWidget*>(child)->setMouseTracking(true);
    }
    return false;
  }
  // Keys typed for a window this one opened go there; keys that reach the web view before its page is
  // ready are kept for it (KeyHold).
  if (pass_key_on(event) || key_hold_.take(event)) return true;
  // The web view zooms on Ctrl+wheel by itself: without zoom keys such a wheel turn is dropped.
  if (watched != view_ && event->type() == QEvent::Wheel && !options_.zoom_hotkeys_enabled &&
      (static_cast<QWheelEvent*>(event)->modifiers() & Qt::ControlModifier)) {
    return true;
  }
  if (watched != view_ && event->type() == QEvent::MouseButtonDblClick) tell_page_of_double_click(*static_cast<QMouseEvent*>(event));
  if (watched != view_ && (event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonPress)) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint pos = mapFromGlobal(mouse->globalPosition().toPoint());
    const Qt::Edges edges = resize_edges_at(pos);
    if (event->type() == QEvent::MouseMove && mouse->buttons() == Qt::NoButton) {
      auto* widget = static_cast<QWidget*>(watched);
      if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge)) {
        widget->setCursor(Qt::SizeFDiagCursor);
      } else if (edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge)) {
        widget->setCursor(Qt::SizeBDiagCursor);
      } else if (edges & (Qt::LeftEdge | Qt::RightEdge)) {
        widget->setCursor(Qt::SizeHorCursor);
      } else if (edges & (Qt::TopEdge | Qt::BottomEdge)) {
        widget->setCursor(Qt::SizeVerCursor);
      } else if (widget->testAttribute(Qt::WA_SetCursor) && widget->cursor().shape() != Qt::ArrowCursor &&
                 (widget->cursor().shape() == Qt::SizeFDiagCursor || widget->cursor().shape() == Qt::SizeBDiagCursor ||
                  widget->cursor().shape() == Qt::SizeHorCursor || widget->cursor().shape() == Qt::SizeVerCursor)) {
        widget->unsetCursor();
      }
    } else if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton && edges) {
      if (QWindow* handle = windowHandle(); handle && handle->startSystemResize(edges)) return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace velmor::app
