// Keys kept for a page that is not ready yet: kept in order, handed over once and in that order, nothing
// kept after the hand-over, and a page that never gets ready keeps no more than the bound.
#include "app/key_hold.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <vector>

namespace {

using velmor::app::KeyHold;

QApplication& qt() {
  static int argc = 1;
  static char arg0[] = "velmor-key-hold-tests";
  static char* argv[] = {arg0, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static auto* app = new QApplication(argc, argv);
  return *app;
}

// Records the keys it gets as "+a" (press) and "-a" (release).
class KeyRecorder : public QWidget {
 public:
  std::vector<QString> seen;

 protected:
  void keyPressEvent(QKeyEvent* e) override { seen.push_back(QStringLiteral("+") + e->text()); }
  void keyReleaseEvent(QKeyEvent* e) override { seen.push_back(QStringLiteral("-") + e->text()); }
};

QKeyEvent press(const QString& text) { return QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, text); }
QKeyEvent release(const QString& text) { return QKeyEvent(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, text); }

TEST(KeyHold, KeepsKeysInOrderAndHandsThemOverOnce) {
  qt();
  KeyRecorder target;
  KeyHold hold(true);
  auto p1 = press("h"), r1 = release("h"), p2 = press("i"), r2 = release("i");
  QEvent other(QEvent::MouseMove);
  EXPECT_TRUE(hold.take(&p1));
  EXPECT_TRUE(hold.take(&r1));
  EXPECT_FALSE(hold.take(&other));
  EXPECT_TRUE(hold.take(&p2));
  EXPECT_TRUE(hold.take(&r2));
  EXPECT_TRUE(target.seen.empty());

  hold.release(&target);
  EXPECT_EQ(target.seen, (std::vector<QString>{"+h", "-h", "+i", "-i"}));
  EXPECT_FALSE(hold.holding());

  // After the hand-over keys go their own way, and a second release hands over nothing again.
  auto p3 = press("!");
  EXPECT_FALSE(hold.take(&p3));
  hold.release(&target);
  EXPECT_EQ(target.seen.size(), 4u);
}

TEST(KeyHold, HandsKeptKeysToAnotherReceiverInOrder) {
  qt();
  KeyHold hold(true);
  auto p1 = press("a"), p2 = press("b");
  hold.take(&p1);
  hold.take(&p2);
  std::vector<QString> seen;
  hold.release_each([&](QEvent* e) { seen.push_back(static_cast<QKeyEvent*>(e)->text()); });
  EXPECT_EQ(seen, (std::vector<QString>{"a", "b"}));
  EXPECT_FALSE(hold.holding());
}

TEST(KeyHold, AWindowThatDoesNotHoldTakesNothing) {
  qt();
  KeyHold hold(false);
  auto p = press("x");
  EXPECT_FALSE(hold.take(&p));
}

TEST(KeyHold, KeepsNoMoreThanItsBound) {
  qt();
  KeyRecorder target;
  KeyHold hold(true);
  auto p = press("k");
  for (std::size_t i = 0; i < KeyHold::kMaxHeld + 100; ++i) EXPECT_TRUE(hold.take(&p));
  EXPECT_EQ(hold.held(), KeyHold::kMaxHeld);
  hold.release(&target);
  EXPECT_EQ(target.seen.size(), KeyHold::kMaxHeld);
}

}  // namespace
