/* GNUstep asks for this header when blocks are on, and gcc's runtime has none. */
#include <Block.h>
