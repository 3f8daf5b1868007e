/* The guards that keep each of the two relay tasks to one instance. The library manages them by
 * itself: a host has no need of these. Any thread may call them, and none blocks. */
#ifndef QUORIN_GUARDS_H
#define QUORIN_GUARDS_H

#include <quorin/export.h>

QUORIN_BEGIN_DECLS

/* Free the guard of the SIP task, or of the tunnel task, for a new instance. They return 0. */
QUORIN_API int qcsudp_thread_vars_clean(void);
QUORIN_API int qcstcp_thread_vars_clean(void);

/* Admits a new tunnel task. Returns 0, or -1 while one is admitted. */
QUORIN_API int qcstcp_thread_vars_next(void);

/* Returns the value that tells the admitted tunnel task from every other; 0 when there is none. */
QUORIN_API int qcstcp_thread_createtime(void);

QUORIN_END_DECLS

#endif
