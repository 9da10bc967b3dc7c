#pragma once

#include <memory>

namespace quarn::testing {

// Another program on the same display, on its own X connection, holding Alt+Space while it lives. Kept
// apart from Xlib's macros, which clash with our names.
class OtherGrabber {
 public:
  OtherGrabber();
  OtherGrabber(const OtherGrabber&) = delete;
  OtherGrabber& operator=(const OtherGrabber&) = delete;
  ~OtherGrabber();

 private:
  struct Connection;
  std::unique_ptr<Connection> connection_;
};

}  // namespace quarn::testing
