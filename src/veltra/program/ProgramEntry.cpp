// Lets libveltra.so run as a program: `./libveltra.so` prints the library's version line.
// Built into the shared library only: an executable has an interpreter and an entry of its own.
#include <unistd.h>

#include "veltra/callback/CVeltra.h"

#if defined(VELTRA_PROGRAM_INTERPRETER)

// A shared object carrying an interpreter path is started by that dynamic loader like an
// executable; when it is loaded as a library the path is ignored.
extern "C" __attribute__((section(".interp"), used)) const char veltra_programInterpreter[] =
    VELTRA_PROGRAM_INTERPRETER;

#if defined(__x86_64__) || defined(__i386__)
// The loader jumps to the entry with the stack aligned for a call that has not pushed its return
// address yet; realign so that vector stores in the C library stay aligned.
#define VELTRA_ENTRY_ALIGN __attribute__((force_align_arg_pointer))
#else
#define VELTRA_ENTRY_ALIGN
#endif

// The entry point of the library run as a program (linked with -e). The loader has initialised
// the libraries this one needs, but not this one's own static objects, so nothing here may touch
// them, and the exit skips their teardown too. Nothing returns from an entry point.
extern "C" [[noreturn]] VELTRA_ENTRY_ALIGN void veltra_programEntry() { _exit(veltra::callback::CVeltra::main()); }

#else

// No interpreter path is known for this platform: a small executable prints the line instead.
int main() { return veltra::callback::CVeltra::main(); }

#endif
