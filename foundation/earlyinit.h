#pragma once
// Process-wide objects of the foundation (paths, log tag, settings) are built before and
// destroyed after every other static object of the library, so that the library's own
// load and unload handlers, and any destructor that logs, find them alive.
#if defined(__GNUC__) && !defined(_WIN32)
#define K7_EARLY_INIT __attribute__((init_priority(200)))
#else
#define K7_EARLY_INIT
#endif
