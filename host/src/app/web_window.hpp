#pragma once

#include <QPointer>
#include <QWidget>

#include "app/key_hold.hpp"
#include "app/window_options.hpp"

class QWebEngineView;
class QWebEnginePage;
class QWebEngineProfile;
class QWebChannel;
class QMouseEvent;

#include "bridge/bridge.hpp"

namespace velmor::bridge {
class Endpoint;
}

namespace velmor::app {

class App;

// What the window-event listeners see; setting `prevent_default` on a close request keeps the
// window open.
struct WindowEvent {
  enum class Kind { CloseRequested, Destroyed, Focused, Blurred, Moved, Resized, Shown, Hidden };
  Kind kind;
  bool prevent_default = false;
};

// A top-level window showing one page of the application's origin, with the host bridge.
class WebWindow : public QWidget, public bridge::CallerWindow {
  Q_OBJECT
 public:
  WebWindow(App& app, WindowOptions options, QWebEngineProfile* profile, QWidget* parent = nullptr);
  ~WebWindow() override;

  const QString& label() const { return options_.label; }
  QString caller_label() const override { return options_.label; }
  std::optional<QUrl> page_address() const override;
  const WindowOptions& options() const { return options_; }
  QWebEngineView* view() const { return view_; }
  QWebEnginePage* page() const;
  bridge::Endpoint* endpoint() const { return endpoint_; }

  // Sends an event to this window's page.
  void deliver_event(const QString& name, const QString& payload_json);

  // Frameless windows: starts a system move or resize from the current pointer position.
  bool start_system_move();
  // Closes for real, bypassing the close-request listeners.
  void destroy_window();

  // "light" or "dark": the window's own theme, else the system's.
  QString theme() const;

  // The page has drawn its controls: keys typed since the window opened go to it now, in their order.
  void page_input_ready();

  // This window's page has just asked to open or bring forward `target`: what the user types here until
  // `target` is the active window (at most kKeyHandOverBoundMs, and not past a mouse press here) is typed
  // for `target`, and goes to it in order, after the keys it holds itself.
  void hand_keys_to(WebWindow* target);

 signals:
  void page_loaded(bool ok);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // A double click as the window system pairs the presses (a third quick press starts a new pair, where the
  // engine's click count goes on to 3 and then back to 1) goes to the page as "velmor://double-click" with
  // its point in CSS pixels: what the title bar's double click goes by.
  void tell_page_of_double_click(const QMouseEvent& event);
  void apply_options();
  void apply_platform_options();
  // Ctrl+Plus, Ctrl+Minus and Ctrl+0 when the window's zoom keys are on; true when the key zoomed.
  bool zoom_by_key(const QKeyEvent& event);
  // A key press or release typed here for the window of hand_keys_to; true when it was passed on.
  bool pass_key_on(QEvent* event);
  // A key typed in another window for this one.
  void take_passed_key(QEvent* event);
  void notify(WindowEvent::Kind kind);
  Qt::Edges resize_edges_at(const QPoint& pos) const;
  // The web channel (the page's transport to the host, and the way events reach it) is attached
  // only while the window shows one of the program's own pages.
  void attach_transport(bool attach);

  App& app_;
  WindowOptions options_;
  QWebEngineView* view_ = nullptr;
  QWebChannel* channel_ = nullptr;
  bool transport_attached_ = false;
  bridge::Endpoint* endpoint_ = nullptr;
  bool destroying_ = false;
  // A close waits for the page's beforeunload (RequestClose), at most this long.
  static constexpr int kPageCloseBoundMs = 1500;
  bool page_closing_ = false;
  // The page finished its first load (success or not).
  bool first_load_done_ = false;
  bool platform_reported_ = false;
  // Keys typed before the page could take them (the program's own pages only).
  KeyHold key_hold_;
  // A page that loaded but never says it is ready gets the kept keys after this long.
  static constexpr int kInputReadyBoundMs = 10000;
  // The window keys typed here go to (hand_keys_to), until this moment (ms since the epoch).
  QPointer<WebWindow> key_target_;
  qint64 key_target_until_ms_ = 0;
  static constexpr int kKeyHandOverBoundMs = 5000;
  // A double click may open a window (a contact's conversation): keys typed after it are kept until the page
  // opens one (they go there, see hand_keys_to), says it opens none, the next mouse press here, or this bound
  // (they come here). The page answers every double click, so the bound only matters when it is too busy to;
  // on a loaded machine that took more than 1.5 s, and the keys meant for the new window went to this one.
  std::unique_ptr<KeyHold> after_double_click_;
  static constexpr int kDoubleClickHoldMs = 5000;
  void end_double_click_hold(WebWindow* target);
};

}  // namespace velmor::app
