// How a child ended, in words: its exit code, or the signal that ended it.
#include <csignal>
#include <string>

#include "platform/process.h"

namespace platform {
namespace {

// The signals POSIX names, by the names a person looks up; a table rather
// than the C library's abbreviations, which not every system has.
struct SignalName {
  int number;
  const char* name;
};
constexpr SignalName signal_names[] = {
    {SIGABRT, "SIGABRT"},     {SIGALRM, "SIGALRM"}, {SIGBUS, "SIGBUS"},       {SIGCHLD, "SIGCHLD"},
    {SIGCONT, "SIGCONT"},     {SIGFPE, "SIGFPE"},   {SIGHUP, "SIGHUP"},       {SIGILL, "SIGILL"},
    {SIGINT, "SIGINT"},       {SIGKILL, "SIGKILL"}, {SIGPIPE, "SIGPIPE"},     {SIGQUIT, "SIGQUIT"},
    {SIGSEGV, "SIGSEGV"},     {SIGSTOP, "SIGSTOP"}, {SIGTERM, "SIGTERM"},     {SIGTSTP, "SIGTSTP"},
    {SIGTTIN, "SIGTTIN"},     {SIGTTOU, "SIGTTOU"}, {SIGUSR1, "SIGUSR1"},     {SIGUSR2, "SIGUSR2"},
    {SIGPROF, "SIGPROF"},     {SIGSYS, "SIGSYS"},   {SIGTRAP, "SIGTRAP"},     {SIGURG, "SIGURG"},
    {SIGXCPU, "SIGXCPU"},     {SIGXFSZ, "SIGXFSZ"}, {SIGVTALRM, "SIGVTALRM"},
#ifdef SIGPOLL
    {SIGPOLL, "SIGPOLL"},
#endif
#ifdef SIGPWR
    {SIGPWR, "SIGPWR"},
#endif
#ifdef SIGSTKFLT
    {SIGSTKFLT, "SIGSTKFLT"},
#endif
#ifdef SIGWINCH
    {SIGWINCH, "SIGWINCH"},
#endif
};

std::string signal_name(int number) {
  for (const SignalName& s : signal_names) {
    if (s.number == number) return s.name;
  }
#ifdef SIGRTMIN
  if (number >= SIGRTMIN && number <= SIGRTMAX) {
    return number == SIGRTMIN ? std::string("SIGRTMIN")
                              : "SIGRTMIN+" + std::to_string(number - SIGRTMIN);
  }
#endif
  return {};
}

}  // namespace

std::string describe_end(const ChildOutput& ended) {
  if (ended.code) return "exit code " + std::to_string(*ended.code);
  if (!ended.signal) return "no exit code";
  const std::string name = signal_name(*ended.signal);
  std::string text = "ended by signal " + std::to_string(*ended.signal);
  return name.empty() ? text : text + " (" + name + ")";
}

}  // namespace platform
