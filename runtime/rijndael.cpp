// The AES block cipher (FIPS 197) over 32-bit columns, the first byte of a column highest.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#include <quorin/cipher.h>

namespace {

using Box = std::array<uint8_t, 256>;
using Table = std::array<uint32_t, 256>;

// The product in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
constexpr uint8_t times(uint8_t a, uint8_t b) {
  uint8_t product = 0;
  for (; b != 0; b >>= 1) {
    if (b & 1) product ^= a;
    a = static_cast<uint8_t>(a << 1 ^ (a & 0x80 ? 0x1b : 0));
  }
  return product;
}

// A byte's inverse in the field, then the affine map. The powers of 3 run through every byte but
// zero, and those of its inverse 0xf6 through their inverses.
constexpr Box kSbox = [] {
  Box box{0x63};
  uint8_t x = 1;
  uint8_t y = 1;
  do {
    box[x] = y ^ std::rotl(y, 1) ^ std::rotl(y, 2) ^ std::rotl(y, 3) ^ std::rotl(y, 4) ^ 0x63;
    x = times(x, 3);
    y = times(y, 0xf6);
  } while (x != 1);
  return box;
}();

constexpr Box kInverseSbox = [] {
  Box box{};
  for (int x = 0; x < 256; ++x) box[kSbox[x]] = static_cast<uint8_t>(x);
  return box;
}();

// What a byte of the first row adds to its column once substituted and mixed. The tables of the
// other rows are rotations of this one.
constexpr Table mixing_table(const Box& box, std::array<uint8_t, 4> factors) {
  Table table{};
  for (int x = 0; x < 256; ++x) {
    for (const uint8_t factor : factors) table[x] = table[x] << 8 | times(box[x], factor);
  }
  return table;
}

constexpr Table Te0 = mixing_table(kSbox, {2, 1, 1, 3});
constexpr Table Td0 = mixing_table(kInverseSbox, {14, 9, 13, 11});

uint8_t row(uint32_t column, int index) {
  return static_cast<uint8_t>(column >> (24 - 8 * index));
}

uint32_t load_column(const unsigned char* bytes) {
  return static_cast<uint32_t>(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
}

uint32_t substitute(uint32_t column) {
  uint32_t result = 0;
  for (int r = 0; r < 4; ++r) result = result << 8 | kSbox[row(column, r)];
  return result;
}

uint32_t inverse_mix(uint32_t column) {
  uint32_t result = 0;
  for (int r = 0; r < 4; ++r) result ^= std::rotr(Td0[kSbox[row(column, r)]], 8 * r);
  return result;
}

// Both directions are the same walk. Row r of a new column comes from the column r * shift further
// on.
void run_rounds(const Table& table, const Box& box, int shift, const unsigned* keys, int rounds,
                const unsigned char* in, unsigned char* out) {
  std::array<uint32_t, 4> state{};
  for (int c = 0; c < 4; ++c) state[c] = load_column(in + 4 * c) ^ keys[c];

  for (int round = 1; round <= rounds; ++round) {
    const std::array<uint32_t, 4> before = state;
    for (int c = 0; c < 4; ++c) {
      state[c] = keys[4 * round + c];
      for (int r = 0; r < 4; ++r) {
        const uint8_t byte = row(before[(c + r * shift) % 4], r);
        state[c] ^= std::rotr(round < rounds ? table[byte] : uint32_t{box[byte]} << 24, 8 * r);
      }
    }
  }
  for (int i = 0; i < 16; ++i) out[i] = row(state[i / 4], i % 4);
}

}  // namespace

int rijndaelKeySetupEnc(unsigned* round_keys, const unsigned char* key, int key_bits) {
  if (key_bits != 128 && key_bits != 192 && key_bits != 256) return 0;
  const int key_words = key_bits / 32;
  const int rounds = key_words + 6;
  for (int i = 0; i < key_words; ++i) round_keys[i] = load_column(key + 4 * i);

  uint8_t rcon = 1;
  for (int i = key_words; i < 4 * (rounds + 1); ++i) {
    uint32_t word = round_keys[i - 1];
    if (i % key_words == 0) {
      word = substitute(std::rotl(word, 8)) ^ uint32_t { rcon } << 24;
      rcon = times(rcon, 2);
    } else if (key_words == 8 && i % key_words == 4) {
      word = substitute(word);
    }
    round_keys[i] = round_keys[i - key_words] ^ word;
  }
  return rounds;
}

int rijndaelKeySetupDec(unsigned* round_keys, const unsigned char* key, int key_bits) {
  const int rounds = rijndaelKeySetupEnc(round_keys, key, key_bits);
  for (int low = 0, high = 4 * rounds; low < high; low += 4, high -= 4) {
    std::swap_ranges(round_keys + low, round_keys + low + 4, round_keys + high);
  }
  for (int i = 4; i < 4 * rounds; ++i) round_keys[i] = inverse_mix(round_keys[i]);
  return rounds;
}

void rijndaelEncrypt(const unsigned* round_keys, int rounds, const unsigned char* in,
                     unsigned char* out) {
  run_rounds(Te0, kSbox, 1, round_keys, rounds, in, out);
}

void rijndaelDecrypt(const unsigned* round_keys, int rounds, const unsigned char* in,
                     unsigned char* out) {
  run_rounds(Td0, kInverseSbox, 3, round_keys, rounds, in, out);
}
