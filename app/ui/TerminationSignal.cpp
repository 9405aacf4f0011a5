/*
 * Carries SIGTERM, SIGINT and SIGHUP from an asynchronous handler to the main thread through a
 * socket pair. A socket notifier drains the pair and emits requested() with each signal number.
 * The destructor restores default handling for the three signals. exitAfter starts at most one
 * detached timer thread per process that ends it with _exit.
 */
#include "ui/TerminationSignal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

// [0] read by the main thread, [1] written by the handler.
int g_pipe[2] = {-1, -1};

// The handler only writes one byte and restores errno, so the interrupted code sees its errno
// unchanged.
void onSignal(int number) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(number);
  // A full pipe means a quit is already on its way.
  [[maybe_unused]] ssize_t written = ::write(g_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

TerminationSignal::TerminationSignal(QObject* parent) : QObject(parent) {
  // The pair is created once per process and reused by later instances. If socketpair fails,
  // neither the notifier nor the handlers are installed.
  if (g_pipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0) return;
  notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    unsigned char byte = 0;
    while (::read(g_pipe[0], &byte, 1) == 1) emit requested(byte);
  });
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int number : {SIGTERM, SIGINT, SIGHUP}) sigaction(number, &action, nullptr);
}

void TerminationSignal::exitAfter(int seconds, int signalNumber, void (*cleanUp)()) {
  static std::atomic<bool> armed{false};
  // Only the first call in the process starts the timer; later calls return at once.
  if (armed.exchange(true)) return;
  std::thread([seconds, signalNumber, cleanUp] {
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    if (cleanUp) cleanUp();
    ::_exit(128 + signalNumber);
  }).detach();
}

TerminationSignal::~TerminationSignal() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int number : {SIGTERM, SIGINT, SIGHUP}) sigaction(number, &action, nullptr);
}
