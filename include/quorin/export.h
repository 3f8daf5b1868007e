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

/* Hosts take event payloads apart by the records' sizes, so the headers check them. C has
 * static_assert only from C11; before that a failed check is an array of negative size. */
#if defined(__cplusplus)
#define QUORIN_ASSERT_SIZE(type, size) static_assert(sizeof(type) == (size), "layout of " #type)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define QUORIN_ASSERT_SIZE(type, size) _Static_assert(sizeof(type) == (size), "layout of " #type)
#else
#define QUORIN_ASSERT_SIZE(type, size) \
  typedef char quorin_layout_of_##type[sizeof(type) == (size) ? 1 : -1]
#endif

#endif
