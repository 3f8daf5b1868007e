#import "standin/macos/desktop.h"

#import <ApplicationServices/ApplicationServices.h>
#import <Foundation/Foundation.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct StandinKeyEvent {
  uint16_t key;
  bool down;
  bool has_source;
  bool has_flags;
  uint64_t flags;
};

static struct {
  bool trusted;
  int created_events;
  int failing_event;
  char journal[4096];
} desktop;

__attribute__((format(printf, 1, 2))) static void record(const char* format, ...) {
  const size_t used = strlen(desktop.journal);
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(desktop.journal + used, sizeof desktop.journal - used, format, arguments);
  va_end(arguments);
}

// NSLog puts the time and "program[process:thread] " before the text, and a line end after it.
static void record_log(NSString* line) {
  const char* text = [line UTF8String];
  const char* prefix_end = strstr(text, "] ");
  record("log %s", prefix_end ? prefix_end + 2 : text);
}

void desktop_reset(bool trusted) {
  memset(&desktop, 0, sizeof desktop);
  desktop.trusted = trusted;
  _NSLog_printf_handler = record_log;
}

void desktop_fail_event(int number) {
  desktop.failing_event = number;
}

void desktop_note(const char* line) {
  record("%s\n", line);
}

const char* desktop_journal(void) {
  return desktop.journal;
}

const CFStringRef kAXTrustedCheckOptionPrompt = (CFStringRef) @"prompt";

bool AXIsProcessTrustedWithOptions(CFDictionaryRef options) {
  NSDictionary* entries = (NSDictionary*)options;
  const bool prompt = [[entries objectForKey:(NSString*)kAXTrustedCheckOptionPrompt] boolValue];
  record("check trust, options %d, prompt %s\n", (int)[entries count], prompt ? "on" : "off");
  return desktop.trusted;
}

CGEventRef CGEventCreateKeyboardEvent(const void* source, uint16_t key, bool down) {
  if (++desktop.created_events == desktop.failing_event) return NULL;
  CGEventRef event = malloc(sizeof *event);
  if (event) *event = (struct StandinKeyEvent){.key = key, .down = down, .has_source = source};
  return event;
}

void CGEventSetFlags(CGEventRef event, uint64_t flags) {
  event->has_flags = true;
  event->flags = flags;
}

void CGEventPost(uint32_t tap, CGEventRef event) {
  record("post %d %s", event->key, event->down ? "down" : "up");
  if (event->has_flags) record(event->flags == kCGEventFlagMaskCommand ? " +command" : " +other");
  if (event->has_source) record(" from a source");
  record(tap == kCGHIDEventTap ? "\n" : " to another tap\n");
}

// NULL is a crash here, as it is on macOS.
void CFRelease(const void* object) {
  CGEventRef event = (CGEventRef)object;
  record("release %d %s\n", event->key, event->down ? "down" : "up");
  free(event);
}
