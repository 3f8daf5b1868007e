// The Objective-C half of the tests. Each call finds CopyModel by its name, as a host that loads
// the library does, and sends one message to a new instance. The block notes "block" in the
// journal.
#pragma once

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

void host_copy_to_pasteboard(int argument, bool with_block);
void host_send_key_bord(bool with_block);

#ifdef __cplusplus
}
#endif
