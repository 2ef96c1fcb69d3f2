#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "platform/program.h"

namespace platform {

std::string ProgramPath() {
  std::vector<char> buffer(4096);
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  return n > 0 ? std::string(buffer.data(), static_cast<std::size_t>(n)) : std::string();
}

void ShellOpen(void*, const std::string& path) {
  // The nearest thing to the shell's open here: start the file as a program and let it run.
  pid_t pid = 0;
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) == 0) {
    int status = 0;
    ::waitpid(pid, &status, WNOHANG);
  }
}

// The native build runs tests only, and an ELF image carries no resources.
std::string_view ProgramResourceData(int) { return {}; }

}  // namespace platform
