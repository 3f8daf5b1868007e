// The log as the library itself writes it. No line may carry a password, a hash, a key or a token.
#pragma once

#include <string>

#include <quorin/log.h>

#define QLOG_AT(level, ...) debugmsg(level, "", __func__, __LINE__, __VA_ARGS__)
#define QLOG_DEBUG(...) QLOG_AT("DEBUG", __VA_ARGS__)
#define QLOG_NOTICE(...) QLOG_AT("NOTICE", __VA_ARGS__)
#define QLOG_WARNING(...) QLOG_AT("WARNING", __VA_ARGS__)
#define QLOG_ERROR(...) QLOG_AT("ERROR", __VA_ARGS__)

namespace quorin {

// Names the file that lines are appended to. While it is empty they are dropped.
void set_log_path(std::string path);

// Empties the filter, as it is at start. Tests call it: a host can only add tokens.
void forget_log_tokens();

}  // namespace quorin
