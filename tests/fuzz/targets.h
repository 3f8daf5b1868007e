// The fuzz targets: one for each way by which bytes from outside reach the library.
//
// Inputs are text, so that a seed or a finding can be read. A target does the encrypting, framing
// and numbering that a fuzzer could not find by itself, and aborts when a promise is broken. Each
// has a folder in inputs/ under its name, and most have a file in dictionaries/.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "schema/tables.h"

#define FUZZ_CHECK(condition) \
  ((condition) ? void() : quorin::fuzz::fail(#condition, __FILE__, __LINE__))

namespace quorin::fuzz {

struct Target {
  std::string_view name;
  void (*run)(std::string_view input);
};

std::span<const Target> targets();

void call_records(std::string_view input);
void control_stream(std::string_view input);
void login_code(std::string_view input);
void record_reader(std::string_view input);
void relay_replies(std::string_view input);
void replies(std::string_view input);
void session_file(std::string_view input);
void sip_text(std::string_view input);
void tunnel_frames(std::string_view input);
void udt_connection(std::string_view input);
void udt_port(std::string_view input);

// ---- What the targets share ----

inline constexpr std::string_view kAesKey = "0123456789abcdef";

[[noreturn]] void fail(const char* condition, const char* file, int line);

// The parts of an input, which empty lines keep apart.
std::vector<std::string_view> paragraphs(std::string_view input);

// The stream as a series of short reads, whose size changes with the length of the stream.
std::vector<std::string_view> short_reads(std::string_view stream);

// Points the library at a directory that lasts as long as the process.
void use_scratch_storage();

bool is_terminated(std::span<const char> field);
bool texts_are_terminated(const RecordType& type, const void* record);

}  // namespace quorin::fuzz
