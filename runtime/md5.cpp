#include "runtime/md5.h"

#include <algorithm>
#include <bit>

#include "runtime/files.h"
#include "runtime/settings.h"
#include "runtime/text.h"

namespace quorin {
namespace {

constexpr size_t kBlockSize = 64;
constexpr int kHexSize = 33;

// Entry i is the whole part of 2^32 * |sin(i + 1)|.
constexpr uint32_t kSines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

constexpr int kRotations[4][4] = {
    {7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

uint32_t getu32(const unsigned char* bytes) {
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void putu32(uint32_t word, unsigned char* bytes) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(word >> 8 * i);
}

void MD5Transform(uint32_t (&state)[4], const unsigned char* block) {
  auto [a, b, c, d] = state;
  for (int i = 0; i < 64; ++i) {
    const int round = i / 16;
    const uint32_t mixes[] = {(b & c) | (~b & d), (d & b) | (~d & c), b ^ c ^ d, c ^ (b | ~d)};
    const int words[] = {i, 5 * i + 1, 3 * i + 5, 7 * i};
    const uint32_t sum = a + mixes[round] + kSines[i] + getu32(block + words[round] % 16 * 4);
    a = d;
    d = c;
    c = b;
    b += std::rotl(sum, kRotations[round][i % 4]);
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

size_t pending_bytes(const kp_md5_context& context) {
  return context.count[0] / 8 % kBlockSize;
}

void absorb(kp_md5_context& context, std::string_view bytes) {
  size_t pending = pending_bytes(context);
  const uint64_t bits =
      (uint64_t{context.count[1]} << 32 | context.count[0]) + 8 * uint64_t{bytes.size()};
  context.count[0] = static_cast<uint32_t>(bits);
  context.count[1] = static_cast<uint32_t>(bits >> 32);

  while (!bytes.empty()) {
    const size_t taken = std::min(bytes.size(), kBlockSize - pending);
    std::memcpy(context.block + pending, bytes.data(), taken);
    bytes.remove_prefix(taken);
    pending = (pending + taken) % kBlockSize;
    if (pending == 0) MD5Transform(context.state, context.block);
  }
}

Md5Digest finish(kp_md5_context& context) {
  Md5Digest digest{};
  my_MD5Final(digest.data(), &context);
  return digest;
}

std::string hex_of(const Md5Digest& digest) {
  return to_hex(view(digest.data(), digest.size()));
}

}  // namespace

Md5Digest md5(std::string_view bytes) noexcept {
  kp_md5_context context;
  my_MD5Init(&context);
  absorb(context, bytes);
  return finish(context);
}

std::string md5_hex(std::string_view bytes) {
  return hex_of(md5(bytes));
}

}  // namespace quorin

using namespace quorin;

void my_MD5Init(kp_md5_context* context) {
  if (context != nullptr) *context = {.state = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476}};
}

void my_MD5Update(kp_md5_context* context, const char* data, unsigned length) {
  if (context != nullptr && data != nullptr) absorb(*context, {data, length});
}

void my_MD5Final(unsigned char* digest, kp_md5_context* context) {
  if (digest == nullptr || context == nullptr) return;
  unsigned char length[8];
  putu32(context->count[0], length);
  putu32(context->count[1], length + 4);

  // At least one byte of padding, and enough for the length to end a block.
  constexpr unsigned char kPadding[kBlockSize] = {0x80};
  const size_t zeros = (2 * kBlockSize - 1 - sizeof length - pending_bytes(*context)) % kBlockSize;
  absorb(*context, view(kPadding, 1 + zeros));
  absorb(*context, view(length, sizeof length));

  for (int i = 0; i < 4; ++i) putu32(context->state[i], digest + 4 * i);
  *context = {};
}

void kp_md5_init(kp_md5_context* context) {
  my_MD5Init(context);
}

void kp_md5_update(kp_md5_context* context, const unsigned char* data, unsigned length) {
  my_MD5Update(context, reinterpret_cast<const char*>(data), length);
}

void kp_md5_final(kp_md5_context* context, unsigned char* digest) {
  my_MD5Update(context, settings::kSessionSuffix, sizeof settings::kSessionSuffix - 1);
  my_MD5Final(digest, context);
}

int md5_hash(const char* text, void* out) try {
  if (text == nullptr || out == nullptr) return -1;
  copy_text(static_cast<char*>(out), kHexSize, md5_hex(text));
  return 0;
} catch (...) {
  return -1;
}

void md5sum(const char* path, char* out) try {
  kp_md5_context context;
  my_MD5Init(&context);
  const auto take = [&](std::string_view piece) {
    absorb(context, piece);
    return true;
  };
  if (path != nullptr && read_pieces(path, take)) copy_text(out, kHexSize, hex_of(finish(context)));
} catch (...) {
  // `out` stays untouched, as for a file that can't be read.
}
