// A CLIPBOARD owner that holds its readers up on purpose, for the clipboard tests and the end-to-end tests:
//
//   clipboard_peer drip MS TEXT   answers TARGETS at once and UTF8_STRING as an incremental transfer of one
//                                 byte every MS milliseconds
//   clipboard_peer silent         never answers a request
//
// Prints "owner" once it owns CLIPBOARD on $DISPLAY, "request TARGET" for each request and "lost" when
// another program takes the clipboard over; transfers already started go on after that, as a real owner's
// do. Runs until killed.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

namespace {

using Clock = std::chrono::steady_clock;

// A transfer one byte at a time: the next byte goes once the requestor deleted the last one and the
// interval has passed.
struct Drip {
  Window requestor;
  Atom property;
  std::size_t sent = 0;
  bool deleted = false;
  Clock::time_point due;
};

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

std::string atom_name(Display* display, Atom atom) {
  char* name = XGetAtomName(display, atom);
  std::string out = name != nullptr ? name : "?";
  if (name != nullptr) XFree(name);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  const bool drip = mode == "drip" && argc == 4;
  if (!drip && mode != "silent") {
    std::fprintf(stderr, "usage: clipboard_peer drip MS TEXT | clipboard_peer silent\n");
    return 2;
  }
  const auto interval = std::chrono::milliseconds(drip ? std::atol(argv[2]) : 0);
  const std::string text = drip ? argv[3] : "";

  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "clipboard_peer: no display\n");
    return 1;
  }
  // A requestor that gave up and destroyed its window is no reason to end.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  const Atom targets = XInternAtom(display, "TARGETS", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const Atom incr = XInternAtom(display, "INCR", False);
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(display, clipboard, window, CurrentTime);
  if (XGetSelectionOwner(display, clipboard) != window) {
    std::fprintf(stderr, "clipboard_peer: could not take the clipboard\n");
    return 1;
  }
  say("owner");

  std::vector<Drip> drips;
  for (;;) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == SelectionClear) {
        say("lost");
      } else if (event.type == SelectionRequest) {
        const auto& request = event.xselectionrequest;
        say("request " + atom_name(display, request.target));
        if (!drip) continue;
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.time = request.time;
        reply.xselection.property = request.property;
        if (request.target == targets) {
          const Atom offered[] = {targets, utf8};
          XChangeProperty(display, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(offered), 2);
        } else if (request.target == utf8) {
          XSelectInput(display, request.requestor, PropertyChangeMask);
          long size = static_cast<long>(text.size());
          XChangeProperty(display, request.requestor, request.property, incr, 32, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(&size), 1);
          drips.push_back(Drip{request.requestor, request.property, 0, false, Clock::now()});
        } else {
          reply.xselection.property = None;
        }
        XSendEvent(display, request.requestor, False, NoEventMask, &reply);
      } else if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete) {
        for (auto& d : drips) {
          if (d.requestor == event.xproperty.window && d.property == event.xproperty.atom && !d.deleted) {
            d.deleted = true;
            d.due = Clock::now() + interval;
          }
        }
      }
    }
    // Send each byte that is due; an empty part after the last one ends that transfer.
    auto now = Clock::now();
    std::erase_if(drips, [&](Drip& d) {
      if (!d.deleted || d.due > now) return false;
      std::size_t length = d.sent < text.size() ? 1 : 0;
      XChangeProperty(display, d.requestor, d.property, utf8, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(text.data() + d.sent), static_cast<int>(length));
      d.sent += length;
      d.deleted = false;
      return length == 0;
    });
    // Xlib may have read events into its queue while writing: the socket would not show them.
    XFlush(display);
    if (XEventsQueued(display, QueuedAlready) > 0) continue;
    int wait_ms = -1;
    for (const auto& d : drips) {
      if (!d.deleted) continue;
      auto left = std::chrono::ceil<std::chrono::milliseconds>(d.due - Clock::now()).count();
      wait_ms = wait_ms < 0 ? static_cast<int>(std::max<long long>(left, 0))
                            : std::min(wait_ms, static_cast<int>(std::max<long long>(left, 0)));
    }
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    poll(&fd, 1, wait_ms);
  }
}
