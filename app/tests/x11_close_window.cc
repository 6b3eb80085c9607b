// Asks the top-level window of a process to close, as a window manager
// does: a WM_DELETE_WINDOW client message.
//   x11_close_window <pid> [--wait]   exit 0 once sent (with --wait: once the
//                                     window is shown), 1 when none appeared
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

bool HasPid(Display* display, Window window, Atom pid_atom, unsigned long pid) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) !=
          Success ||
      !data) {
    return false;
  }
  const bool match = count == 1 && *reinterpret_cast<unsigned long*>(data) == pid;
  XFree(data);
  return match;
}

bool Accepts(Display* display, Window window, Atom delete_atom) {
  Atom* protocols = nullptr;
  int count = 0;
  if (!XGetWMProtocols(display, window, &protocols, &count)) return false;
  bool found = false;
  for (int i = 0; i < count; ++i) found = found || protocols[i] == delete_atom;
  XFree(protocols);
  return found;
}

Window Find(Display* display, Window under, Atom pid_atom, Atom delete_atom, unsigned long pid) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, under, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes;
    if (HasPid(display, children[i], pid_atom, pid) && Accepts(display, children[i], delete_atom) &&
        XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable) {
      found = children[i];
    } else {
      found = Find(display, children[i], pid_atom, delete_atom, pid);
    }
  }
  if (children) XFree(children);
  return found;
}

// Windows of other clients can go while the tree is walked: their errors
// only mean "not this one" (Xlib's default handler would end the helper).
int IgnoreError(Display*, XErrorEvent*) { return 0; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const bool wait_only = argc > 2;
  const unsigned long pid = strtoul(argv[1], nullptr, 10);
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 3;
  XSetErrorHandler(&IgnoreError);
  const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
  const Atom protocols_atom = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom delete_atom = XInternAtom(display, "WM_DELETE_WINDOW", False);
  for (int attempt = 0; attempt < 900; ++attempt) {
    const Window window = Find(display, DefaultRootWindow(display), pid_atom, delete_atom, pid);
    if (window && wait_only) {
      XCloseDisplay(display);
      return 0;
    }
    if (window) {
      XEvent event = {};
      event.xclient.type = ClientMessage;
      event.xclient.window = window;
      event.xclient.message_type = protocols_atom;
      event.xclient.format = 32;
      event.xclient.data.l[0] = static_cast<long>(delete_atom);
      event.xclient.data.l[1] = CurrentTime;
      XSendEvent(display, window, False, NoEventMask, &event);
      XFlush(display);
      XCloseDisplay(display);
      return 0;
    }
    usleep(100000);
  }
  XCloseDisplay(display);
  return 1;
}
