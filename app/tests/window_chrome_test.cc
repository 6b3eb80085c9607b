// The window's own chrome under real pointer input (XTEST through xdotool,
// so the cursor the scene reads is where the events say): the title bar drags
// the window and a double-click maximises and restores it, the eight resize
// handles change the geometry by their table and keep the minimum size.
// The test's X server has no window manager: a maximised window keeps its
// geometry there, so maximising is checked by the state Qt and the view
// report, not by the size.
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "frameless_view.h"
#include "scene_checks.h"
#include "x_display.h"
#include "x_window_geometry.h"

namespace repair::test {
namespace {

constexpr int kWaitMs = 20000;
const QSize kMinimum(1100, 700);

QString Num(int value) { return QString::number(value); }
// The server takes XTEST requests in order: a press after a move lands there.
QStringList MoveTo(QPoint global) { return {"mousemove", Num(global.x()), Num(global.y())}; }

class WindowChromeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    view_ = ShowMainWindow();
    view_->setMinimumSize(kMinimum);  // as main sets it
  }
  static void TearDownTestSuite() {
    delete view_;
    view_ = nullptr;
  }
  void SetUp() override {
    ASSERT_EQ(view_->status(), QQuickView::Ready) << Warnings().join("\n").toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view_, kWaitMs));
    // Leave no button pressed from an earlier failure.
    Xdo({"mouseup", "1"});
  }
  void TearDown() override {
    Xdo({"mouseup", "1"});
    EXPECT_EQ(Warnings(), QStringList()) << "the chrome's QML warned";
  }

  static QQuickItem* Item(const QString& name) {
    return qobject_cast<QQuickItem*>(FindInScene(view_, name));
  }
  static QRect OnServer() { return ServerGeometry(view_->winId()); }
  // The window is at `expected` by the X server's account and by Qt's, and
  // stays so once the notifications already sent have been handled.
  static bool GeometryBecomes(const QRect& expected) {
    auto there = [&] { return view_->geometry() == expected && OnServer() == expected; };
    if (!QTest::qWaitFor(there, kWaitMs)) return false;
    QTest::qWait(100);
    return QTest::qWaitFor(there, kWaitMs);
  }
  static bool Place(const QRect& geometry) {
    view_->setGeometry(geometry);
    return GeometryBecomes(geometry);
  }
  // A point of an item on the screen, from where the server has the window.
  static QPoint Global(QQuickItem* item, QPointF local) {
    return OnServer().topLeft() + item->mapToScene(local).toPoint();
  }
  // Presses the left button at `global` and waits until `area` holds it.
  static bool PressOn(QQuickItem* area, QPoint global) {
    if (!Xdo(MoveTo(global) + QStringList{"mousedown", "1"})) return false;
    return QTest::qWaitFor([&] { return area->property("pressed").toBool(); }, kWaitMs);
  }
  static bool Release(QQuickItem* area) {
    return Xdo({"mouseup", "1"}) &&
           QTest::qWaitFor([&] { return !area->property("pressed").toBool(); }, kWaitMs);
  }
  static QPoint TitlePoint() { return OnServer().topLeft() + QPoint(640, 24); }
  static void KeepScreenshot(const QString& name) { repair::test::KeepScreenshot(view_, name); }

  static FrameLessView* view_;
};
FrameLessView* WindowChromeTest::view_ = nullptr;

TEST_F(WindowChromeTest, DraggingTheTitleBarMovesTheWindow) {
  ASSERT_TRUE(Place(QRect(QPoint(60, 80), kMinimum)));
  QQuickItem* title = Item("titleDragArea");
  ASSERT_NE(title, nullptr);
  QSignalSpy presses(view_, &FrameLessView::mousePressed);
  const QPoint start = TitlePoint();
  ASSERT_TRUE(PressOn(title, start));
  // The window reports the press where it happened, with its button.
  ASSERT_EQ(presses.count(), 1);
  EXPECT_EQ(presses[0].value(0).toInt(), 640);
  EXPECT_EQ(presses[0].value(1).toInt(), 24);
  EXPECT_EQ(presses[0].value(2).toInt(), static_cast<int>(Qt::LeftButton));

  // Each move shifts the window by the cursor's movement since the last one.
  struct Step {
    QPoint by;
    QPoint window;
  } steps[] = {{{40, 30}, {100, 110}}, {{25, -50}, {125, 60}}, {{-100, 5}, {25, 65}}};
  QPoint cursor = start;
  for (const Step& step : steps) {
    cursor += step.by;
    ASSERT_TRUE(Xdo(MoveTo(cursor)));
    EXPECT_TRUE(GeometryBecomes(QRect(step.window, kMinimum))) << view_->geometry().x() << "," << view_->geometry().y();
  }
  ASSERT_TRUE(Release(title));
  KeepScreenshot("chrome-title-dragged");
  // A move after the release no longer drags.
  ASSERT_TRUE(Xdo(MoveTo(cursor + QPoint(30, 30))));
  QTest::qWait(200);
  EXPECT_EQ(view_->position(), QPoint(25, 65));
}

TEST_F(WindowChromeTest, DoubleClickMaximisesAndRestoresAndTheFollowingMoveIsIgnored) {
  ASSERT_TRUE(Place(QRect(QPoint(60, 80), kMinimum)));
  QQuickItem* title = Item("titleDragArea");
  ASSERT_NE(title, nullptr);
  QObject* topBar = title->parentItem();
  QSignalSpy max_changes(view_, &FrameLessView::isMaxChanged);

  ASSERT_TRUE(Xdo(MoveTo(TitlePoint())));
  ASSERT_TRUE(Xdo({"click", "--repeat", "2", "--delay", "80", "1"}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return view_->isMax(); }, kWaitMs));
  EXPECT_EQ(view_->windowState(), Qt::WindowMaximized);
  EXPECT_TRUE(topBar->property("maximised").toBool());
  ASSERT_EQ(max_changes.count(), 1);
  EXPECT_TRUE(max_changes[0].value(0).toBool());
  KeepScreenshot("chrome-maximised");

  // While maximised the title bar does not drag.
  const QPoint before = view_->position();
  ASSERT_TRUE(PressOn(title, TitlePoint()));
  const qreal mouse_x = title->property("mouseX").toReal();
  ASSERT_TRUE(Xdo(MoveTo(TitlePoint() + QPoint(50, 40))));
  ASSERT_TRUE(QTest::qWaitFor([&] { return title->property("mouseX").toReal() != mouse_x; }, kWaitMs));
  EXPECT_EQ(view_->position(), before);
  ASSERT_TRUE(Release(title));

  // Double-click and hold: restored, and the move that follows is ignored.
  ASSERT_TRUE(Xdo(MoveTo(TitlePoint())));
  ASSERT_TRUE(Xdo({"click", "1", "sleep", "0.08", "mousedown", "1"}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view_->isMax(); }, kWaitMs));
  EXPECT_EQ(view_->windowState(), Qt::WindowNoState);
  const qreal held_x = title->property("mouseX").toReal();
  ASSERT_TRUE(Xdo(MoveTo(TitlePoint() + QPoint(60, 30))));
  ASSERT_TRUE(QTest::qWaitFor([&] { return title->property("mouseX").toReal() != held_x; }, kWaitMs));
  EXPECT_EQ(view_->position(), before);
  ASSERT_TRUE(Release(title));
  EXPECT_EQ(max_changes.count(), 2);
  // A restore the user asked for stays: nothing maximises it again.
  QTest::qWait(200);
  EXPECT_FALSE(view_->isMax());
  KeepScreenshot("chrome-restored");
}

TEST_F(WindowChromeTest, TheWindowButtonsMaximiseRestoreAndMinimise) {
  ASSERT_TRUE(Place(QRect(QPoint(60, 80), kMinimum)));
  // The buttons are made anew when the state changes their pictures: wait
  // for the one laid out in its place, 48 wide each from the right edge.
  const QString maximise = "titleButton_maximise";
  const QString minimise = "titleButton_minimise";
  auto click = [](const QString& name) {
    const int from_right = name == "titleButton_maximise" ? 96 : 144;
    QQuickItem* button = nullptr;
    const bool placed = QTest::qWaitFor(
        [&] {
          button = Item(name);
          return button && button->isVisible() &&
                 qRound(button->mapToScene(QPointF(0, 0)).x()) == view_->width() - from_right;
        },
        kWaitMs);
    return placed && Xdo(MoveTo(Global(button, QPointF(24, 24))) + QStringList{"click", "1"});
  };
  ASSERT_TRUE(click(maximise));
  ASSERT_TRUE(QTest::qWaitFor([&] { return view_->isMax(); }, kWaitMs));
  ASSERT_TRUE(click(maximise));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view_->isMax(); }, kWaitMs));
  QTest::qWait(200);
  EXPECT_EQ(view_->windowState(), Qt::WindowNoState) << "a restore by the button stays";

  // Minimised from maximised and windowed again by the window system: the
  // title bar maximises it again.
  ASSERT_TRUE(click(maximise));
  ASSERT_TRUE(QTest::qWaitFor([&] { return view_->isMax(); }, kWaitMs));
  ASSERT_TRUE(click(minimise));
  ASSERT_TRUE(QTest::qWaitFor([&] { return view_->windowState() == Qt::WindowMinimized; }, kWaitMs));
  EXPECT_FALSE(view_->isMax());
  view_->setWindowState(Qt::WindowNoState);
  EXPECT_TRUE(QTest::qWaitFor([&] { return view_->windowState() == Qt::WindowMaximized; }, kWaitMs));
  EXPECT_TRUE(view_->isMax());
  view_->showNormal();  // a restore from outside the title bar is left alone
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view_->isMax(); }, kWaitMs));

  // Full screen counts as maximised: the same button brings it back.
  QSignalSpy full_changes(view_, &FrameLessView::isFullChanged);
  view_->showFullScreen();
  ASSERT_TRUE(QTest::qWaitFor([&] { return view_->isFull(); }, kWaitMs));
  EXPECT_FALSE(view_->isMax());
  ASSERT_TRUE(click(maximise));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view_->isFull(); }, kWaitMs));
  QTest::qWait(200);
  EXPECT_EQ(view_->windowState(), Qt::WindowNoState);
  EXPECT_EQ(full_changes.count(), 2);
}

TEST_F(WindowChromeTest, ResizeHandlesFollowTheirTableAndKeepTheMinimumSize) {
  const QRect large(40, 60, 1200, 800);
  const QRect least(QPoint(60, 80), kMinimum);
  struct Case {
    const char* handle;
    QRect start;
    QList<QPoint> moves;
    QRect expected;
  } cases[] = {
      {"topLeft", large, {{-20, -30}}, {20, 30, 1220, 830}},
      {"topLeft", large, {{50, 40}}, {90, 100, 1150, 760}},
      // Both sides must stay above the minimum, or nothing changes.
      {"topLeft", large, {{100, 40}}, large},
      {"topRight", large, {{20, -30}}, {40, 30, 1220, 830}},
      {"topRight", large, {{-40, 100}}, large},
      {"bottomLeft", large, {{50, 100}}, {90, 60, 1150, 900}},
      // Each side on its own: the width would reach the minimum, the height changes.
      {"bottomLeft", large, {{100, -50}}, {40, 60, 1200, 750}},
      {"bottomRight", large, {{-50, -100}}, {40, 60, 1150, 800}},
      {"bottomRight", large, {{10, 10}, {15, 20}}, {40, 60, 1225, 830}},
      {"top", large, {{30, 50}}, {40, 110, 1200, 750}},
      {"bottom", large, {{-30, 60}}, {40, 60, 1200, 860}},
      {"left", large, {{-30, 25}}, {10, 60, 1230, 800}},
      {"right", large, {{30, -25}}, {40, 60, 1230, 800}},
      {"right", large, {{-100, 0}}, large},
      // The top edge does nothing while the window's top is above the screen.
      {"top", QRect(40, -2, 1200, 800), {{0, 40}}, QRect(40, -2, 1200, 800)},
      // From the least size no handle makes the window smaller...
      {"topLeft", least, {{30, 30}}, least},
      {"topRight", least, {{-30, 30}}, least},
      {"bottomLeft", least, {{30, -30}}, least},
      {"bottomRight", least, {{-30, -30}}, least},
      {"top", least, {{0, 30}}, least},
      {"bottom", least, {{0, -30}}, least},
      {"left", least, {{30, 0}}, least},
      {"right", least, {{-30, 0}}, least},
      // ...and the top-right corner up and right makes it wider and taller.
      {"topRight", least, {{40, -30}}, {60, 50, 1140, 730}},
  };
  for (const Case& c : cases) {
    const QString name = QString("resize_") + c.handle;
    SCOPED_TRACE(name.toStdString() + " from " + std::to_string(c.start.width()) + "x" +
                 std::to_string(c.start.height()));
    ASSERT_TRUE(Place(c.start));
    QQuickItem* handle = Item(name);
    ASSERT_NE(handle, nullptr);
    // Press inside the handle, on the screen.
    QPointF local(handle->width() / 2, handle->height() / 2);
    QPoint press = Global(handle, local);
    if (press.y() < 0) press.setY(0);
    ASSERT_TRUE(handle->contains(handle->mapFromScene(press - OnServer().topLeft()))) << "handle off the screen";
    ASSERT_TRUE(PressOn(handle, press)) << press.x() << "," << press.y() << " handle " << handle->x() << ","
                                        << handle->y() << " " << handle->width() << "x" << handle->height() << " root "
                                        << view_->rootObject()->width() << " view " << view_->x() << " " << view_->width();
    QPoint cursor = press;
    for (const QPoint& move : c.moves) {
      cursor += move;
      ASSERT_TRUE(Xdo(MoveTo(cursor)));
      // The handle has seen the move once it holds the cursor's new place.
      ASSERT_TRUE(QTest::qWaitFor([&] { return handle->property("last").toPoint() == cursor; }, kWaitMs));
    }
    EXPECT_TRUE(GeometryBecomes(c.expected)) << "got " << view_->geometry().x() << "," << view_->geometry().y() << " "
                                             << view_->width() << "x" << view_->height();
    ASSERT_TRUE(Release(handle));
    EXPECT_GE(view_->width(), kMinimum.width());
    EXPECT_GE(view_->height(), kMinimum.height());
  }
  KeepScreenshot("chrome-resized");
}

TEST_F(WindowChromeTest, HandlesAreOffWhileMaximised) {
  ASSERT_TRUE(Place(QRect(40, 60, 1200, 800)));
  view_->showMaximized();
  ASSERT_TRUE(QTest::qWaitFor([&] { return view_->isMax(); }, kWaitMs));
  QQuickItem* handle = Item("resize_right");
  ASSERT_NE(handle, nullptr);
  EXPECT_FALSE(handle->isEnabled());
  view_->showNormal();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view_->isMax(); }, kWaitMs));
  EXPECT_TRUE(handle->isEnabled());
}

}  // namespace
}  // namespace repair::test
