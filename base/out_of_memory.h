#pragma once
// Allocation failure outside the recoverable paths ends the program. The Windows shell installs
// a handler that shows its message box; the default prints "memerr" and exits with status 1.

using OutOfMemoryHandler = void (*)();

[[noreturn]] void FatalOutOfMemory();

// Returns the previous handler. The handler must not return; if it does, the process exits.
OutOfMemoryHandler SetOutOfMemoryHandler(OutOfMemoryHandler handler);
