// Controls the stand-in for the accessibility and keyboard calls of macOS, which keeps a journal of
// what it is asked. For one thread. C, since its two sides are Objective-C and C++.
#pragma once

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

// Empties the journal and, from now on, takes the lines of NSLog into it too.
void desktop_reset(bool trusted);

// Makes the creation of one keyboard event fail; 1 is the first since the reset.
void desktop_fail_event(int number);

// Adds a line of the caller's own, to show when something happened.
void desktop_note(const char* line);

// One line for each call that shows outside the process, and for each release.
const char* desktop_journal(void);

#ifdef __cplusplus
}
#endif
