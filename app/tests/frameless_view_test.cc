// The frameless window: its flags, fitting and centring on the screen, the
// maximised and full-screen flags, and the mouse-press signal.
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "frameless_view.h"
#include "x_display.h"

namespace {

TEST(FrameLessView, FlagsAndTransparentBackground) {
  FrameLessView view;
  EXPECT_TRUE(view.flags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(view.flags() & Qt::WindowMaximizeButtonHint);
  // Eight alpha bits in the surface format are what let the transparent background colour show
  // what lies behind the window.
  EXPECT_EQ(view.format().alphaBufferSize(), 8);
  EXPECT_EQ(view.color(), QColor(Qt::transparent));
  EXPECT_EQ(view.resizeMode(), QQuickView::SizeRootObjectToView);
}

// Each offset is half the spare room, rounded down, plus the screen's own origin. For 1281 x 1025
// at (100, 50), the spare 181 and 325 give 90 and 162, so the window lands at (190, 212). A side
// that does not fit is cut to the available length, independently of the other side.
TEST(FrameLessView, CentredGeometryTable) {
  struct Case {
    QRect available;
    QSize size;
    QRect expected;
  } cases[] = {
      {{0, 0, 1280, 1024}, {1100, 700}, {90, 162, 1100, 700}},
      // An odd difference puts the extra pixel right and below.
      {{0, 0, 1281, 1025}, {1100, 700}, {90, 162, 1100, 700}},
      {{100, 50, 1281, 1025}, {1100, 700}, {190, 212, 1100, 700}},
      // Too wide: the available width at its left edge; the height still centred.
      {{10, 20, 1000, 800}, {1100, 700}, {10, 70, 1000, 700}},
      {{0, 0, 1280, 600}, {1100, 700}, {90, 0, 1100, 600}},
      {{0, 0, 800, 600}, {1100, 700}, {0, 0, 800, 600}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FrameLessView::CenteredGeometry(c.available, c.size), c.expected) << c.available.width();
  }
}

// The expected geometry comes from CenteredGeometry and the real screen, so the test holds for a
// screen of any size, even one smaller than 1100 x 700.
TEST(FrameLessView, MoveToScreenCenterShrinksTheMinimumWhenTooBig) {
  FrameLessView view;
  const QRect available = view.screen()->availableGeometry();
  view.resize(1100, 700);
  view.setMinimumSize(QSize(1100, 700));
  view.moveToScreenCenter();
  EXPECT_EQ(view.geometry(), FrameLessView::CenteredGeometry(available, QSize(1100, 700)));

  // Larger than the screen in both directions, so both sides must be cut. The minimum size has to
  // shrink as well, since a window is not meant to be smaller than its minimum.
  const QSize huge(available.width() + 300, available.height() + 200);
  view.setMinimumSize(huge);
  view.resize(huge);
  view.moveToScreenCenter();
  EXPECT_EQ(view.geometry(), available);
  EXPECT_EQ(view.minimumSize(), available.size());
}

// One view runs through all the steps, so the signal counts add up and the order of the rows
// matters. Going from maximised to full screen changes both flags, taking the counts from 1 and 0
// to 2 and 1; asking for full screen again leaves them there. Minimising a maximised window clears
// isMax, which is the fourth signal.
TEST(FrameLessView, WindowStatesGiveOneSignalPerChange) {
  FrameLessView view;
  QSignalSpy max(&view, &FrameLessView::isMaxChanged);
  QSignalSpy full(&view, &FrameLessView::isFullChanged);
  struct Step {
    Qt::WindowState state;
    bool isMax, isFull;
    int maxSignals, fullSignals;
  } steps[] = {
      {Qt::WindowMaximized, true, false, 1, 0},  {Qt::WindowFullScreen, false, true, 2, 1},
      {Qt::WindowFullScreen, false, true, 2, 1}, {Qt::WindowNoState, false, false, 2, 2},
      {Qt::WindowMaximized, true, false, 3, 2},  {Qt::WindowMinimized, false, false, 4, 2},
  };
  for (const Step& s : steps) {
    view.setWindowState(s.state);
    EXPECT_EQ(view.isMax(), s.isMax) << s.state;
    EXPECT_EQ(view.isFull(), s.isFull) << s.state;
    EXPECT_EQ(max.count(), s.maxSignals) << s.state;
    EXPECT_EQ(full.count(), s.fullSignals) << s.state;
  }
  // The slots store the same way: a repeated value emits nothing.
  view.setIsFull(true);
  view.setIsFull(true);
  // The steps end with two signals and the flag false, so the first call adds the third and the
  // second call none.
  EXPECT_EQ(full.count(), 3);
}

// The fractions lie on both sides of one half: 10.5 becomes 11 and 20.5 becomes 21, where
// truncation would give 10 and 20, while 3.4 and 7.49 go down.
TEST(FrameLessView, MousePressReportsRoundedPositionAndButton) {
  FrameLessView view;
  view.resize(200, 100);
  view.show();
  QSignalSpy pressed(&view, &FrameLessView::mousePressed);
  struct Case {
    QPointF at;
    Qt::MouseButton button;
    int x, y;
  } cases[] = {{{10.5, 3.4}, Qt::LeftButton, 11, 3}, {{7.49, 20.5}, Qt::RightButton, 7, 21}};
  for (const Case& c : cases) {
    QMouseEvent event(QEvent::MouseButtonPress, c.at, view.mapToGlobal(c.at.toPoint()), c.button, c.button,
                      Qt::NoModifier);
    // sendEvent delivers before it returns, so the spy can be read without waiting.
    QGuiApplication::sendEvent(&view, &event);
  }
  // An ASSERT, because reading entries 0 and 1 below needs both to exist.
  ASSERT_EQ(pressed.count(), 2);
  EXPECT_EQ(pressed.at(0), (QList<QVariant>{11, 3, static_cast<int>(Qt::LeftButton)}));
  EXPECT_EQ(pressed.at(1), (QList<QVariant>{7, 21, static_cast<int>(Qt::RightButton)}));
}

}  // namespace
