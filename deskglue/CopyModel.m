#import <ApplicationServices/ApplicationServices.h>
#import <deskglue/deskglue.h>

const double deskglueVersionNumber = 1.0;
const unsigned char deskglueVersionString[] = "@(#)PROGRAM:deskglue  PROJECT:deskglue-1\n";

enum { kKeyC = 8, kKeyCommand = 55 };
enum { kCommandDown, kCDown, kCUp, kCommandUp, kEventCount };

// Where the permission is missing, this also has the system ask the user for it.
static BOOL IsTrusted(void) {
  // The host may call on a thread that has no pool.
  @autoreleasepool {
    NSString* prompt = (__bridge NSString*)kAXTrustedCheckOptionPrompt;
    NSDictionary* options = [NSDictionary dictionaryWithObject:[NSNumber numberWithBool:YES]
                                                        forKey:prompt];
    return AXIsProcessTrustedWithOptions((__bridge CFDictionaryRef)options);
  }
}

// Posts all four events or none: a part of them could leave a key held down.
static BOOL PostCommandC(void) {
  CGEventRef events[kEventCount];
  events[kCommandDown] = CGEventCreateKeyboardEvent(NULL, kKeyCommand, true);
  events[kCDown] = CGEventCreateKeyboardEvent(NULL, kKeyC, true);
  events[kCUp] = CGEventCreateKeyboardEvent(NULL, kKeyC, false);
  events[kCommandUp] = CGEventCreateKeyboardEvent(NULL, kKeyCommand, false);

  const BOOL created = events[kCommandDown] && events[kCDown] && events[kCUp] && events[kCommandUp];
  if (created) {
    CGEventSetFlags(events[kCDown], kCGEventFlagMaskCommand);
    CGEventSetFlags(events[kCUp], kCGEventFlagMaskCommand);
    for (int i = 0; i < kEventCount; ++i) CGEventPost(kCGHIDEventTap, events[i]);
  }
  for (int i = 0; i < kEventCount; ++i) {
    if (events[i]) CFRelease(events[i]);
  }
  return created;
}

@implementation CopyModel

- (void)copyToPasteboard:(int)unused complete:(void (^)(void))complete {
  (void)unused;
  NSLog(@"MAC热键复制 OC库触发");
  if (!IsTrusted()) {
    NSLog(@"MAC热键复制 OC库触发 没有权限 弹出授权");
    return;
  }
  NSLog(@"MAC热键复制 OC库触发 已经授权");
  [self sendKeyBord:complete];
}

- (void)sendKeyBord:(void (^)(void))complete {
  NSLog(@"MAC热键复制 OC库 模拟键盘发送");
  if (PostCommandC() && complete) complete();
}

@end
