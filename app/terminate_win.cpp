// std::terminate's handler in the shipped exe: abort at once. libstdc++'s default handler first
// names the exception's type on stderr, which a windows-subsystem program does not have, and it
// brings the runtime's name demangler along (about 45 KiB of the exe). Defining the handler here
// keeps the linker from taking the default's object out of the static runtime.
#include <cstdlib>

namespace __gnu_cxx {  // NOLINT(bugprone-reserved-identifier): the runtime's own name

[[noreturn]] void __verbose_terminate_handler() {  // NOLINT(bugprone-reserved-identifier)
  std::abort();
}

}  // namespace __gnu_cxx
