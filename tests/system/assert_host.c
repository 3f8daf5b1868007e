/* Hosts have had assert() from the public header without including <assert.h> themselves. */
#include <quorin/pbxapp.h>

int host_count_of(const int* count);

int host_count_of(const int* count) {
  assert(count != NULL);
  return *count;
}
