/*
 * Asks the X server directly for a window's rectangle, giving an empty one when a step fails.
 */
#include "x_window_geometry.h"

#include <X11/Xlib.h>

namespace repair::test {

QRect ServerGeometry(unsigned long window) {
  static Display* display = XOpenDisplay(nullptr);  // the test's X server, for the process's life
  if (!display) return {};
  Window root = 0, child = 0;
  int x = 0, y = 0;
  unsigned int width = 0, height = 0, border = 0, depth = 0;
  if (!XGetGeometry(display, window, &root, &x, &y, &width, &height, &border, &depth)) return {};
  // XGetGeometry gives a position relative to the parent window, so x and y are replaced by the
  // window's own origin translated to the root.
  if (!XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child)) return {};
  return QRect(x, y, static_cast<int>(width), static_cast<int>(height));
}

}  // namespace repair::test
