/* The marks that the other public headers put on their declarations. */
#ifndef QUORIN_EXPORT_H
#define QUORIN_EXPORT_H

#ifndef QUORIN_API
#define QUORIN_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
#define QUORIN_BEGIN_DECLS extern "C" {
#define QUORIN_END_DECLS }
#else
#define QUORIN_BEGIN_DECLS
#define QUORIN_END_DECLS
#endif

#endif
