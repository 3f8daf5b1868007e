/*
 * Lists the fuzz targets in one table and supplies what they share: cutting an input into parts, a
 * storage directory for the process, and checks of text fields. A check that fails prints its
 * condition and place and then aborts, which a fuzzer counts as a finding.
 */
#include "tests/fuzz/targets.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <quorin/app.h>
#include <quorin/log.h>

#include "session/folder_lock.h"
#include "tests/support/scratch.h"

namespace quorin::fuzz {

std::span<const Target> targets() {
  static constexpr Target kTargets[] = {
      {"call_records", call_records},   {"control_stream", control_stream},
      {"login_code", login_code},       {"record_reader", record_reader},
      {"relay_replies", relay_replies}, {"replies", replies},
      {"session_file", session_file},   {"sip_text", sip_text},
      {"tunnel_frames", tunnel_frames}, {"udt_connection", udt_connection},
      {"udt_port", udt_port},
  };
  return kTargets;
}

void fail(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: does not hold: %s\n", file, line, condition);
  std::abort();
}

std::vector<std::string_view> paragraphs(std::string_view input) {
  std::vector<std::string_view> found;
  while (!input.empty()) {
    const std::string_view paragraph = input.substr(0, input.find("\n\n"));
    // The last paragraph may have no separator behind it. With "ab" left, 2 + 2 would go past the
    // end, so only 2 are removed.
    input.remove_prefix(std::min(paragraph.size() + 2, input.size()));
    if (!paragraph.empty()) found.push_back(paragraph);
  }
  return found;
}

std::vector<std::string_view> short_reads(std::string_view stream) {
  // Never 0, so the loop advances. 600 bytes give 1 + 2 + 2 = 5, thus 120 reads; the last term
  // keeps even a long stream to 256 reads at most.
  const size_t size = 1 + stream.size() % 23 + stream.size() / 256;
  std::vector<std::string_view> reads;
  for (size_t at = 0; at < stream.size(); at += size) reads.push_back(stream.substr(at, size));
  return reads;
}

void use_scratch_storage() {
  static const test::ScratchDir directory;
  std::filesystem::create_directory(directory / "databases");
  pbxapp_set_storage_path(directory.path().c_str());
  take_folder();  // as a start-up does
  // Millions of inputs would fill the disk.
  log_init(0);
}

bool is_terminated(std::span<const char> field) {
  return std::find(field.begin(), field.end(), '\0') != field.end();
}

bool texts_are_terminated(const RecordType& type, const void* record) {
  return std::all_of(type.members.begin(), type.members.end(), [&](const Member& member) {
    const char* field = static_cast<const char*>(record) + member.offset;
    // Only text fields need a terminator, and it must lie within the field's own width.
    return member.kind != MemberKind::kText || is_terminated({field, member.width});
  });
}

}  // namespace quorin::fuzz
