/*
 * Implements the hold declared in the header. take clones each key press or release while holding
 * and reports it as taken. The two release methods end the hold and replay the clones oldest
 * first, either straight to a widget or through a function the caller passes.
 */
#include "app/key_hold.hpp"

#include <QCoreApplication>
#include <QKeyEvent>

namespace velmor::app {

KeyHold::~KeyHold() = default;

bool KeyHold::take(QEvent* event) {
  if (!holding_) return false;
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
  // Past kMaxHeld an event is still reported as taken, so it is dropped rather than delivered out
  // of order after the kept ones.
  if (held_.size() < kMaxHeld) {
    held_.emplace_back(static_cast<QKeyEvent*>(static_cast<QKeyEvent*>(event)->clone()));
  }
  return true;
}

void KeyHold::release(QWidget* target) {
  if (!holding_) return;
  holding_ = false;
  auto events = std::move(held_);
  held_.clear();
  if (!target) return;
  QPointer<QWidget> alive(target);
  if (target->window()->isActiveWindow() && !target->hasFocus()) target->setFocus(Qt::OtherFocusReason);
  for (auto& e : events) {
    if (!alive) return;
    // Delivered at once and in order: an event the window system delivers later goes after all of them.
    QCoreApplication::sendEvent(alive.data(), e.get());
  }
}

void KeyHold::release_each(const std::function<void(QEvent*)>& deliver) {
  if (!holding_) return;
  holding_ = false;
  auto events = std::move(held_);
  held_.clear();
  for (auto& e : events) deliver(e.get());
}

}  // namespace velmor::app
