/* The few calls of macOS that deskglue makes, declared so that it compiles elsewhere. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

/* These two point to an NSString and to an NSDictionary. */
typedef const struct StandinString* CFStringRef;
typedef const struct StandinDictionary* CFDictionaryRef;

extern const CFStringRef kAXTrustedCheckOptionPrompt;
bool AXIsProcessTrustedWithOptions(CFDictionaryRef options);

typedef struct StandinKeyEvent* CGEventRef;
enum { kCGHIDEventTap = 0 };
enum { kCGEventFlagMaskCommand = 1 << 20 };

CGEventRef CGEventCreateKeyboardEvent(const void* source, uint16_t key, bool down);
void CGEventSetFlags(CGEventRef event, uint64_t flags);
void CGEventPost(uint32_t tap, CGEventRef event);
void CFRelease(const void* object);
