#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include <QKeyEvent>

namespace velmor::app {

// Keys that reach a window before its page can take them: from the window's creation until its page says
// that it has drawn its controls (and given the focus to the one that takes typing), key presses and
// releases are kept in their order instead of reaching a document that is still loading, and are then
// handed to the web view in that same order. A person who types right after opening a window loses no key.
class KeyHold {
 public:
  // At most this many events are kept: a page that never says it is ready holds no more than this.
  static constexpr std::size_t kMaxHeld = 4096;

  explicit KeyHold(bool holding) : holding_(holding) {}
  KeyHold(const KeyHold&) = delete;
  KeyHold& operator=(const KeyHold&) = delete;
  ~KeyHold();

  bool holding() const { return holding_; }

  // True when the event was taken (a key press or release while holding); the caller then drops it.
  bool take(QEvent* event);

  // Ends the hold: every kept event goes to `target` (which gets the keyboard focus first when its window is
  // the active one), oldest first; later events reach the target directly. Calling it again does nothing.
  void release(QWidget* target);

  // Ends the hold, handing each kept event, oldest first, to `deliver`.
  void release_each(const std::function<void(QEvent*)>& deliver);

  std::size_t held() const { return held_.size(); }

 private:
  bool holding_;
  std::vector<std::unique_ptr<QKeyEvent>> held_;
};

}  // namespace velmor::app
