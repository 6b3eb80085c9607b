// The X server's own account of a window's place and size, asked on a
// connection of the test's own (Qt's cached geometry can lag behind it).
#pragma once

#include <QRect>

namespace repair::test {

// The window's rectangle in root coordinates; empty when it is not known.
QRect ServerGeometry(unsigned long window);

}  // namespace repair::test
