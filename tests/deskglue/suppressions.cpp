// The sanitizers ask for these by name. While GNUstep and its runtime set themselves up they leak a
// little and take their own locks in both orders. deskglue takes no lock, and the journal shows
// whether it releases its events.
#define SANITIZER_HOOK extern "C" __attribute__((visibility("default"))) const char*

SANITIZER_HOOK __lsan_default_options() {
  return "print_suppressions=0";
}

SANITIZER_HOOK __lsan_default_suppressions() {
  return "leak:libobjc.so\nleak:libgnustep-base.so\n";
}

SANITIZER_HOOK __tsan_default_suppressions() {
  return "deadlock:libobjc.so\n";
}
