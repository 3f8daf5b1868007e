#import "tests/deskglue/host.h"

#import <deskglue/deskglue.h>

#import "standin/macos/desktop.h"

static void (^const kNote)(void) = ^{
  desktop_note("block");
};

static CopyModel* Model(void) {
  return [[[NSClassFromString(@"CopyModel") alloc] init] autorelease];
}

void host_copy_to_pasteboard(int argument, bool with_block) {
  @autoreleasepool {
    [Model() copyToPasteboard:argument complete:with_block ? kNote : NULL];
  }
}

void host_send_key_bord(bool with_block) {
  @autoreleasepool {
    [Model() sendKeyBord:with_block ? kNote : NULL];
  }
}
