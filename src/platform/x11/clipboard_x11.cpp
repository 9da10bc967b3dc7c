#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

// Xlib defines Status as a macro; ours is the result type.
#undef Status

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clipboard.h"
#include "platform/clipboard_text.h"

// g++ 12 takes the release of a moved-from answer inside a job for the free of a stack object.
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"

namespace quarn::platform {
namespace {

using Clock = std::chrono::steady_clock;

// A read larger than this is refused rather than held in memory.
constexpr std::size_t max_read_bytes = 64 * 1024 * 1024;
// A property is read in blocks of this many 32-bit units.
constexpr long read_block_units = 256 * 1024;
// An outgoing incremental transfer whose requestor stops taking parts is dropped after this.
constexpr std::chrono::seconds transfer_timeout{5};

constexpr std::string_view hint_secret = "secret";

// Xlib's handlers are process-wide. Our displays' protocol errors come from requestor windows that went away
// mid-answer: they end that answer and nothing else. Errors on displays that are not ours go to whichever handler was
// there before.
std::mutex displays_mutex;
// Never destroyed: the component's thread may still ask while the process exits.
std::vector<Display*>& our_displays() {
  static auto* displays = new std::vector<Display*>();
  return *displays;
}
XErrorHandler previous_error_handler = nullptr;
XIOErrorHandler previous_io_error_handler = nullptr;
std::once_flag error_handler_once;

bool ours(Display* display) {
  std::lock_guard lock(displays_mutex);
  return std::ranges::find(our_displays(), display) != our_displays().end();
}

int on_x_error(Display* display, XErrorEvent* error) {
  if (ours(display)) return 0;
  return previous_error_handler != nullptr ? previous_error_handler(display, error) : 0;
}

// Xlib's own handler ends the process when a connection breaks. For ours it returns, and the display's
// exit handler marks the component dead instead.
int on_x_io_error(Display* display) {
  if (ours(display)) return 0;
  return previous_io_error_handler != nullptr ? previous_io_error_handler(display) : 0;
}

void register_display(Display* display) {
  std::call_once(error_handler_once, [] {
    previous_error_handler = XSetErrorHandler(on_x_error);
    previous_io_error_handler = XSetIOErrorHandler(on_x_io_error);
  });
  std::lock_guard lock(displays_mutex);
  our_displays().push_back(display);
}

void unregister_display(Display* display) {
  std::lock_guard lock(displays_mutex);
  std::erase(our_displays(), display);
}

std::unexpected<std::string> not_accessible() { return fail(std::string(clipboard_not_accessible)); }
std::unexpected<std::string> unknown(std::string_view cause) {
  return fail(std::string(clipboard_unknown_error) + std::string(cause));
}

const unsigned char* bytes_of(const void* data) { return static_cast<const unsigned char*>(data); }

class X11Clipboard final : public Clipboard {
 public:
  explicit X11Clipboard(const X11ClipboardOptions& options);
  X11Clipboard(const X11Clipboard&) = delete;
  X11Clipboard& operator=(const X11Clipboard&) = delete;
  ~X11Clipboard() override;

  std::uint32_t change_count() override { return count_.load(); }
  bool content_excluded() override;
  Result<base::SecretString> read_text(std::optional<std::uint32_t> while_count) override;
  Status set_text(std::string_view text, bool exclude) override;
  Status clear(std::optional<std::uint32_t> while_count) override;

 private:
  // What we offer while we own CLIPBOARD. Transfers in flight share the text, so it lives until the last
  // of them is done even after another program has taken the clipboard over.
  struct Owned {
    std::shared_ptr<const base::SecretString> text;
    bool exclude = false;
    Time time = CurrentTime;
  };
  // One answer sent in parts (the incremental protocol).
  struct Outgoing {
    Window requestor = None;
    Atom property = None;
    Atom type = None;
    std::shared_ptr<const base::SecretString> data;
    std::size_t offset = 0;
    bool finished = false;  // the closing empty part is written
    Clock::time_point deadline;
  };
  // The answer to our own request, filled in by the event handler. Each request has a window of its own, so
  // an owner still answering a request we gave up on can never write into a later one.
  struct Incoming {
    Window window = None;
    Atom target = None;
    bool notified = false;
    Atom property = None;
    bool incremental = false;
    bool part_ready = false;
  };
  struct Fetched {
    Atom type = None;
    int format = 8;
    base::SecretBytes bytes;  // format 32 items as Xlib hands them over: one long each
  };

  enum AtomIndex : std::size_t {
    a_clipboard,
    a_targets,
    a_timestamp,
    a_incr,
    a_utf8,
    a_text_plain,
    a_text,
    a_kde_hint,
    a_exclude_monitor,
    a_cloud,
    a_history,
    a_transfer,
    a_stamp,
    atom_count
  };

  // Placing and clearing go before reads waiting their turn and cut short a read in progress.
  enum class Turn { read, write };
  struct Job {
    std::function<void()> run;
    Turn turn;
  };
  // Runs the work on the component's thread and answers its result, or nothing when it did not end within
  // the caller's bound; work still waiting then never runs.
  template <class Work>
  auto on_thread(Turn turn, Work work) -> std::optional<decltype(work())>;
  [[nodiscard]] std::chrono::milliseconds bound(Turn turn) const;
  void loop();
  void wake() const;
  void drain_events();
  void handle(XEvent& event);
  void serve(const XSelectionRequestEvent& request);
  bool answer(Window requestor, Atom target, Atom property, const Owned& owned);
  void send_data(Window requestor, Atom property, Atom type, std::shared_ptr<const base::SecretString> data);
  void on_requestor_delete(Window requestor, Atom property);
  void expire_transfers();
  void end_transfer(std::vector<Outgoing>::iterator transfer);
  // Handles events until `done` holds; false once the deadline passed or, for a read, a placement waits.
  bool wait_until(const std::function<bool()>& done, Clock::time_point deadline, Turn turn);
  Result<Fetched> fetch(Atom target, Clock::time_point deadline);
  Result<Fetched> read_property(Window window);
  Result<Time> server_time();
  void check_still_owner();
  [[nodiscard]] Atom atom(AtomIndex index) const { return atoms_[index]; }

  static void on_io_error_exit(Display* display, void* self);

  Display* display_ = nullptr;
  Window window_ = None;
  std::array<Atom, atom_count> atoms_{};
  int xfixes_event_base_ = 0;
  std::size_t part_size_ = 64 * 1024;
  std::chrono::milliseconds timeout_;
  std::chrono::milliseconds read_timeout_;

  // Owned by the component's thread.
  std::atomic<bool> dead_{false};
  std::shared_ptr<const Owned> owned_;
  std::vector<Outgoing> transfers_;
  std::optional<Incoming> incoming_;
  std::optional<Time> stamp_time_;
  Time last_change_time_ = CurrentTime;

  std::atomic<std::uint32_t> count_{0};

  int wake_fd_ = -1;
  std::mutex jobs_mutex_;
  std::deque<Job> jobs_;  // writes first, each kind in the order asked
  std::atomic<int> writes_waiting_{0};
  bool stopping_ = false;
  std::thread thread_;
};

X11Clipboard::X11Clipboard(const X11ClipboardOptions& options)
    : timeout_(options.answer_timeout), read_timeout_(options.read_timeout) {
  display_ = XOpenDisplay(options.display.empty() ? nullptr : options.display.c_str());
  if (display_ == nullptr) return;
  int error_base = 0;
  int major = 5;
  int minor = 0;
  if (XFixesQueryExtension(display_, &xfixes_event_base_, &error_base) == False ||
      XFixesQueryVersion(display_, &major, &minor) == 0) {
    XCloseDisplay(display_);
    display_ = nullptr;
    return;
  }
  register_display(display_);
  XSetIOErrorExitHandler(display_, &X11Clipboard::on_io_error_exit, this);

  std::array<char*, atom_count> names = {const_cast<char*>("CLIPBOARD"),
                                         const_cast<char*>("TARGETS"),
                                         const_cast<char*>("TIMESTAMP"),
                                         const_cast<char*>("INCR"),
                                         const_cast<char*>("UTF8_STRING"),
                                         const_cast<char*>("text/plain;charset=utf-8"),
                                         const_cast<char*>("TEXT"),
                                         const_cast<char*>("x-kde-passwordManagerHint"),
                                         const_cast<char*>("ExcludeClipboardContentFromMonitorProcessing"),
                                         const_cast<char*>("CanUploadToCloudClipboard"),
                                         const_cast<char*>("CanIncludeInClipboardHistory"),
                                         const_cast<char*>("_TOLVEK_QUARN_TRANSFER"),
                                         const_cast<char*>("_TOLVEK_QUARN_TIMESTAMP")};
  XInternAtoms(display_, names.data(), static_cast<int>(names.size()), False, atoms_.data());

  // Never mapped: the window only owns the selection and receives answers, so nothing shows.
  window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), -10, -10, 1, 1, 0, 0, 0);
  XSelectInput(display_, window_, PropertyChangeMask);
  XFixesSelectSelectionInput(display_, DefaultRootWindow(display_), atom(a_clipboard),
                             XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                 XFixesSelectionClientCloseNotifyMask);
  // Half of the largest request leaves room for the request's own header.
  part_size_ = std::max<std::size_t>(4096, static_cast<std::size_t>(XMaxRequestSize(display_)) * 4 / 2);
  XFlush(display_);

  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  thread_ = std::thread([this] { loop(); });
}

X11Clipboard::~X11Clipboard() {
  if (thread_.joinable()) {
    {
      std::lock_guard lock(jobs_mutex_);
      stopping_ = true;
    }
    wake();
    thread_.join();
  }
  owned_.reset();
  transfers_.clear();
  if (display_ != nullptr && !dead_) {
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
    unregister_display(display_);
  } else if (display_ != nullptr) {
    // Xlib cannot close a broken connection (it waits on its own lock forever); it stays, and stays ours.
    static std::vector<Display*> broken;
    std::lock_guard lock(displays_mutex);
    broken.push_back(display_);
  }
  if (wake_fd_ >= 0) close(wake_fd_);
}

void X11Clipboard::on_io_error_exit(Display*, void* self) {
  // The server is gone. Returning here, rather than exiting as Xlib would, leaves the connection marked
  // dead; every later operation fails as not accessible.
  static_cast<X11Clipboard*>(self)->dead_ = true;
}

// What a caller and its job share. The caller may give up and go; the job then still finds it.
template <class Answer>
struct Call {
  enum class Stage { waiting, running, done, abandoned };
  std::mutex mutex;
  std::condition_variable changed;
  Stage stage = Stage::waiting;
  std::optional<Answer> answer;
  std::exception_ptr error;
};

std::chrono::milliseconds X11Clipboard::bound(Turn turn) const {
  // A write waits only for a write running before it, both short; a read may wait for another read to end.
  return turn == Turn::write ? 2 * timeout_ : read_timeout_ + timeout_;
}

template <class Work>
auto X11Clipboard::on_thread(Turn turn, Work work) -> std::optional<decltype(work())> {
  using Answer = decltype(work());
  using Stage = typename Call<Answer>::Stage;
  auto call = std::make_shared<Call<Answer>>();
  Job job{[call, work = std::move(work)]() mutable {
            {
              std::lock_guard lock(call->mutex);
              if (call->stage == Stage::abandoned) return;
              call->stage = Stage::running;
            }
            std::optional<Answer> answer;
            std::exception_ptr error;
            try {
              answer.emplace(work());
            } catch (...) {
              error = std::current_exception();
            }
            std::lock_guard lock(call->mutex);
            call->answer = std::move(answer);
            call->error = error;
            call->stage = Stage::done;
            call->changed.notify_all();
          },
          turn};
  {
    std::lock_guard lock(jobs_mutex_);
    if (turn == Turn::write) {
      auto first_read = std::ranges::find(jobs_, Turn::read, &Job::turn);
      jobs_.insert(first_read, std::move(job));
      writes_waiting_.fetch_add(1);
    } else {
      jobs_.push_back(std::move(job));
    }
  }
  wake();
  std::unique_lock lock(call->mutex);
  if (!call->changed.wait_for(lock, bound(turn), [&] { return call->stage == Stage::done; })) {
    // Work not started is dropped; work running ends on its own, with nobody to answer.
    call->stage = Stage::abandoned;
    return std::nullopt;
  }
  if (call->error) std::rethrow_exception(call->error);
  return std::move(call->answer);
}

void X11Clipboard::wake() const {
  std::uint64_t one = 1;
  [[maybe_unused]] auto written = write(wake_fd_, &one, sizeof one);
}

void X11Clipboard::loop() {
  for (;;) {
    drain_events();
    std::optional<Job> job;
    {
      std::lock_guard lock(jobs_mutex_);
      if (stopping_) return;
      if (!jobs_.empty()) {
        job.emplace(std::move(jobs_.front()));
        jobs_.pop_front();
        if (job->turn == Turn::write) writes_waiting_.fetch_sub(1);
      }
    }
    if (job) {
      job->run();
      continue;
    }
    expire_transfers();

    std::array<pollfd, 2> fds{{{wake_fd_, POLLIN, 0}, {-1, POLLIN, 0}}};
    nfds_t count = 1;
    if (!dead_) {
      XFlush(display_);
      if (XEventsQueued(display_, QueuedAlready) > 0) continue;
      fds[1].fd = ConnectionNumber(display_);
      count = 2;
    }
    int wait_ms = -1;
    if (!transfers_.empty()) {
      auto next = std::ranges::min(transfers_, {}, &Outgoing::deadline).deadline;
      auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
      wait_ms = static_cast<int>(std::clamp<long long>(left, 1, 60'000));
    }
    poll(fds.data(), count, wait_ms);
    if ((fds[0].revents & POLLIN) != 0) {
      std::uint64_t value = 0;
      [[maybe_unused]] auto got = read(wake_fd_, &value, sizeof value);
    }
  }
}

void X11Clipboard::drain_events() {
  while (!dead_ && XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    handle(event);
  }
}

bool X11Clipboard::wait_until(const std::function<bool()>& done, Clock::time_point deadline, Turn turn) {
  for (;;) {
    while (!dead_ && XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      handle(event);
      if (done()) return true;
    }
    if (done()) return true;
    if (dead_) return false;
    // A placement asked for meanwhile goes first: the read fails and may be asked again.
    if (turn == Turn::read && writes_waiting_.load() > 0) return false;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    std::array<pollfd, 2> fds{{{ConnectionNumber(display_), POLLIN, 0}, {wake_fd_, POLLIN, 0}}};
    poll(fds.data(), turn == Turn::read ? 2 : 1, static_cast<int>(left));
    if ((fds[1].revents & POLLIN) != 0) {
      // The main loop looks at the queue after every job, so taking the wake-up here loses nothing.
      std::uint64_t value = 0;
      [[maybe_unused]] auto got = read(wake_fd_, &value, sizeof value);
    }
  }
}

void X11Clipboard::handle(XEvent& event) {
  if (event.type == xfixes_event_base_ + XFixesSelectionNotify) {
    XFixesSelectionNotifyEvent notify;
    std::memcpy(&notify, &event, sizeof notify);
    if (notify.selection == atom(a_clipboard)) {
      last_change_time_ = notify.selection_timestamp;
      count_.fetch_add(1);
    }
    return;
  }
  switch (event.type) {
    case SelectionRequest: serve(event.xselectionrequest); break;
    case SelectionClear:
      if (event.xselectionclear.selection == atom(a_clipboard)) check_still_owner();
      break;
    case SelectionNotify: {
      const auto& notify = event.xselection;
      if (incoming_ && !incoming_->notified && notify.requestor == incoming_->window &&
          notify.selection == atom(a_clipboard) && notify.target == incoming_->target) {
        incoming_->notified = true;
        incoming_->property = notify.property;
      }
      break;
    }
    case PropertyNotify: {
      const auto& change = event.xproperty;
      if (change.window == window_ && change.atom == atom(a_stamp) && change.state == PropertyNewValue) {
        stamp_time_ = change.time;
      } else if (incoming_ && incoming_->incremental && change.window == incoming_->window &&
                 change.atom == atom(a_transfer) && change.state == PropertyNewValue) {
        incoming_->part_ready = true;
      }
      // The requestor may be our own window: reading back a large text of ours.
      if (change.state == PropertyDelete) on_requestor_delete(change.window, change.atom);
      break;
    }
    default: break;
  }
}

void X11Clipboard::check_still_owner() {
  // A loss we learn of late may predate a newer placement of ours; the server knows who owns it now.
  if (owned_ && XGetSelectionOwner(display_, atom(a_clipboard)) != window_) owned_.reset();
}

void X11Clipboard::serve(const XSelectionRequestEvent& request) {
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.display = display_;
  reply.xselection.requestor = request.requestor;
  reply.xselection.selection = request.selection;
  reply.xselection.target = request.target;
  reply.xselection.time = request.time;
  reply.xselection.property = None;
  // Clients from before the property field existed name none: the target serves as the property.
  Atom property = request.property == None ? request.target : request.property;
  if (request.selection == atom(a_clipboard) && request.owner == window_ && owned_ &&
      answer(request.requestor, request.target, property, *owned_)) {
    reply.xselection.property = property;
  }
  XSendEvent(display_, request.requestor, False, NoEventMask, &reply);
}

bool X11Clipboard::answer(Window requestor, Atom target, Atom property, const Owned& owned) {
  if (target == atom(a_targets)) {
    std::vector<Atom> offered = {atom(a_targets),    atom(a_timestamp), atom(a_utf8),
                                 atom(a_text_plain), XA_STRING,         atom(a_text)};
    if (owned.exclude) {
      offered.insert(offered.end(), {atom(a_kde_hint), atom(a_exclude_monitor), atom(a_cloud), atom(a_history)});
    }
    XChangeProperty(display_, requestor, property, XA_ATOM, 32, PropModeReplace, bytes_of(offered.data()),
                    static_cast<int>(offered.size()));
    return true;
  }
  if (target == atom(a_timestamp)) {
    long since = static_cast<long>(owned.time);
    XChangeProperty(display_, requestor, property, XA_INTEGER, 32, PropModeReplace, bytes_of(&since), 1);
    return true;
  }
  if (target == atom(a_utf8) || target == atom(a_text_plain)) {
    send_data(requestor, property, target, owned.text);
    return true;
  }
  if (target == atom(a_text)) {
    send_data(requestor, property, atom(a_utf8), owned.text);
    return true;
  }
  if (target == XA_STRING) {
    send_data(requestor, property, XA_STRING,
              std::make_shared<const base::SecretString>(utf8_to_latin1(owned.text->view())));
    return true;
  }
  if (!owned.exclude) return false;
  if (target == atom(a_kde_hint)) {
    XChangeProperty(display_, requestor, property, target, 8, PropModeReplace, bytes_of(hint_secret.data()),
                    static_cast<int>(hint_secret.size()));
    return true;
  }
  if (target == atom(a_exclude_monitor) || target == atom(a_cloud) || target == atom(a_history)) {
    const std::array<unsigned char, 4> zero{};
    XChangeProperty(display_, requestor, property, target, 8, PropModeReplace, zero.data(), 4);
    return true;
  }
  return false;
}

void X11Clipboard::send_data(Window requestor, Atom property, Atom type,
                             std::shared_ptr<const base::SecretString> data) {
  if (data->size() <= part_size_) {
    XChangeProperty(display_, requestor, property, type, 8, PropModeReplace, bytes_of(data->data()),
                    static_cast<int>(data->size()));
    return;
  }
  // Too large for one request: announce the size and hand it over in parts, one each time the requestor
  // deletes the property.
  if (requestor != window_) XSelectInput(display_, requestor, PropertyChangeMask);
  long size = static_cast<long>(data->size());
  XChangeProperty(display_, requestor, property, atom(a_incr), 32, PropModeReplace, bytes_of(&size), 1);
  transfers_.push_back(Outgoing{requestor, property, type, std::move(data), 0, false, Clock::now() + transfer_timeout});
}

void X11Clipboard::on_requestor_delete(Window requestor, Atom property) {
  auto transfer = std::ranges::find_if(
      transfers_, [&](const Outgoing& t) { return t.requestor == requestor && t.property == property; });
  if (transfer == transfers_.end()) return;
  if (transfer->finished) {
    end_transfer(transfer);
    return;
  }
  std::size_t length = std::min(part_size_, transfer->data->size() - transfer->offset);
  XChangeProperty(display_, requestor, property, transfer->type, 8, PropModeReplace,
                  bytes_of(transfer->data->data() + transfer->offset), static_cast<int>(length));
  transfer->offset += length;
  transfer->finished = length == 0;
  transfer->deadline = Clock::now() + transfer_timeout;
}

void X11Clipboard::end_transfer(std::vector<Outgoing>::iterator transfer) {
  Window requestor = transfer->requestor;
  transfers_.erase(transfer);
  bool still_used = std::ranges::any_of(transfers_, [&](const Outgoing& t) { return t.requestor == requestor; });
  if (!still_used && !dead_ && requestor != window_) XSelectInput(display_, requestor, NoEventMask);
}

void X11Clipboard::expire_transfers() {
  auto now = Clock::now();
  for (auto it = transfers_.begin(); it != transfers_.end();) {
    if (it->deadline <= now) {
      end_transfer(it);
      it = transfers_.begin();
    } else {
      ++it;
    }
  }
}

Result<X11Clipboard::Fetched> X11Clipboard::read_property(Window window) {
  Fetched out;
  long offset = 0;
  for (;;) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    int status = XGetWindowProperty(display_, window, atom(a_transfer), offset, read_block_units, True, AnyPropertyType,
                                    &type, &format, &items, &after, &data);
    if (status != Success || dead_) {
      if (data != nullptr) XFree(data);
      return not_accessible();
    }
    std::size_t unit = format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1;
    std::size_t size = static_cast<std::size_t>(items) * unit;
    std::span<const std::uint8_t> block(data, data == nullptr ? 0 : size);
    bool too_large = out.bytes.size() + size > max_read_bytes;
    if (!too_large) out.bytes.append(block);
    if (data != nullptr) {
      base::wipe(data, size);
      XFree(data);
    }
    if (type == None) return unknown("the clipboard holds no such content");
    if (too_large) return unknown("the clipboard content is too large");
    out.type = type;
    out.format = format;
    if (after == 0) return out;
    offset += static_cast<long>(items) * format / 32;
  }
}

Result<X11Clipboard::Fetched> X11Clipboard::fetch(Atom target, Clock::time_point deadline) {
  // Never mapped, like ours; gone with the request, so late parts of an abandoned transfer land nowhere.
  Window requestor = XCreateSimpleWindow(display_, DefaultRootWindow(display_), -10, -10, 1, 1, 0, 0, 0);
  XSelectInput(display_, requestor, PropertyChangeMask);
  incoming_.emplace(Incoming{requestor, target});
  struct Reset {
    X11Clipboard& self;
    ~Reset() {
      if (!self.dead_) XDestroyWindow(self.display_, self.incoming_->window);
      self.incoming_.reset();
    }
  } reset{*this};
  auto within = [&](Clock::time_point until) { return std::min(until, deadline); };
  XConvertSelection(display_, atom(a_clipboard), target, atom(a_transfer), requestor, CurrentTime);
  if (!wait_until([this] { return incoming_->notified; }, within(Clock::now() + timeout_), Turn::read)) {
    return not_accessible();
  }
  if (incoming_->property == None) return unknown("the clipboard holds no such content");
  auto first = read_property(requestor);
  if (!first || first->type != atom(a_incr)) return first;

  // Incremental: each part arrives as a new value of the property, which we delete by reading it; an
  // empty part ends the transfer.
  Fetched whole;
  incoming_->incremental = true;
  incoming_->part_ready = false;
  for (;;) {
    if (!wait_until([this] { return incoming_->part_ready; }, within(Clock::now() + timeout_), Turn::read)) {
      return not_accessible();
    }
    incoming_->part_ready = false;
    auto part = read_property(requestor);
    if (!part) return part;
    if (part->bytes.empty()) return whole;
    if (whole.bytes.size() + part->bytes.size() > max_read_bytes) {
      return unknown("the clipboard content is too large");
    }
    whole.type = part->type;
    whole.format = part->format;
    whole.bytes.append(part->bytes.span());
  }
}

Result<Time> X11Clipboard::server_time() {
  // Appending nothing to a property of our own window still reports a change, stamped with the server time.
  stamp_time_.reset();
  XChangeProperty(display_, window_, atom(a_stamp), atom(a_stamp), 8, PropModeAppend, nullptr, 0);
  if (!wait_until([this] { return stamp_time_.has_value(); }, Clock::now() + timeout_, Turn::write)) {
    return not_accessible();
  }
  return *stamp_time_;
}

bool X11Clipboard::content_excluded() {
  if (display_ == nullptr) return false;
  auto excluded = on_thread(Turn::read, [this] {
    if (dead_) return false;
    // Our own content is known without asking; a round trip cut short by a placement must not let a secret
    // of ours pass as ordinary text.
    check_still_owner();
    drain_events();
    if (owned_ && !dead_) return owned_->exclude;
    auto deadline = Clock::now() + read_timeout_;
    auto targets = fetch(atom(a_targets), deadline);
    if (!targets || targets->format != 32) return false;
    std::vector<Atom> offered(targets->bytes.size() / sizeof(Atom));
    std::memcpy(offered.data(), targets->bytes.data(), offered.size() * sizeof(Atom));
    if (std::ranges::find(offered, atom(a_exclude_monitor)) != offered.end()) return true;
    if (std::ranges::find(offered, atom(a_kde_hint)) == offered.end()) return false;
    auto hint = fetch(atom(a_kde_hint), deadline);
    if (!hint || hint->format != 8) return false;
    return std::string_view(reinterpret_cast<const char*>(hint->bytes.data()), hint->bytes.size()) == hint_secret;
  });
  return excluded.value_or(false);
}

Result<base::SecretString> X11Clipboard::read_text(std::optional<std::uint32_t> while_count) {
  if (display_ == nullptr) return not_accessible();
  auto read = on_thread(Turn::read, [this, while_count]() -> Result<base::SecretString> {
    if (dead_) return not_accessible();
    // While the text is ours it is answered from our own buffer: a secret never makes the round trip through
    // the X server and Xlib's buffers just to be compared by the clearing.
    check_still_owner();
    drain_events();
    if (owned_ && !dead_) {
      if (while_count && count_.load() != *while_count) return unknown("the clipboard changed while it was read");
      return base::SecretString(owned_->text->view());
    }
    auto fetched = fetch(atom(a_utf8), Clock::now() + read_timeout_);
    if (!fetched) return fail(std::move(fetched.error()));
    // Events arrive in order: every owner change before this answer has been counted by now.
    if (while_count && count_.load() != *while_count) return unknown("the clipboard changed while it was read");
    if (fetched->format != 8) return unknown("the clipboard holds no text");
    std::string_view text(reinterpret_cast<const char*>(fetched->bytes.data()), fetched->bytes.size());
    text = text.substr(0, text.find('\0'));
    if (!valid_utf8(text)) return unknown("the clipboard text is not valid UTF-8");
    return base::SecretString(text);
  });
  if (!read) return not_accessible();
  return std::move(*read);
}

Status X11Clipboard::set_text(std::string_view text, bool exclude) {
  if (display_ == nullptr) return not_accessible();
  // Clipboard text ends at its first NUL, as every reader takes it (the history records the same). The job
  // holds its own copy: its caller may have given up on it by the time it runs.
  auto held = std::make_shared<const base::SecretString>(text.substr(0, text.find('\0')));
  auto placed = on_thread(Turn::write, [this, held, exclude]() -> Status {
    if (dead_) return not_accessible();
    auto time = server_time();
    if (!time) return fail(std::move(time.error()));
    auto owned = std::make_shared<const Owned>(Owned{held, exclude, *time});
    XSetSelectionOwner(display_, atom(a_clipboard), window_, *time);
    if (XGetSelectionOwner(display_, atom(a_clipboard)) != window_ || dead_) {
      return unknown(clipboard_could_not_place);
    }
    owned_ = std::move(owned);
    return {};
  });
  if (!placed) return not_accessible();
  return std::move(*placed);
}

Status X11Clipboard::clear(std::optional<std::uint32_t> while_count) {
  if (display_ == nullptr) return not_accessible();
  auto cleared = on_thread(Turn::write, [this, while_count]() -> Status {
    if (dead_) return not_accessible();
    Time time = CurrentTime;
    if (while_count) {
      if (count_.load() != *while_count) return {};
      // Stamped with the last change we saw: the server ignores it if the clipboard changed since.
      time = last_change_time_;
    }
    XSetSelectionOwner(display_, atom(a_clipboard), None, time);
    check_still_owner();
    if (dead_) return not_accessible();
    return {};
  });
  if (!cleared) return not_accessible();
  return std::move(*cleared);
}

}  // namespace

std::shared_ptr<Clipboard> make_x11_clipboard(const X11ClipboardOptions& options) {
  return std::make_shared<X11Clipboard>(options);
}

std::shared_ptr<Clipboard> system_clipboard() {
  // Never destroyed: the monitor and clearing threads may still use it while the process ends.
  static const auto* instance = new std::shared_ptr<Clipboard>(make_x11_clipboard());
  return *instance;
}

}  // namespace quarn::platform
