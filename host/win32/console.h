// The Windows program has no console of its own (it is a window program). Started from a
// console for --help, --version or --headless, it writes there instead.
#pragma once

// Points stdout and stderr, each where the process has no usable stream of its own (not
// redirected to a file or a pipe), at the console of the process that started it, if any.
void UseParentConsoleForMissingStreams();
