// Padded AES-128 in ECB mode over the library's own block cipher.
#include <algorithm>
#include <climits>

#include <quorin/cipher.h>

namespace {

constexpr int kBlock = 16;

struct KEYINSTANCE {
  int rounds;
  unsigned round_keys[60];
};

KEYINSTANCE my_aes_create_key(decltype(rijndaelKeySetupEnc) setup, const char* text, int length) {
  unsigned char folded[kBlock] = {};
  for (int i = 0; i < length; ++i) folded[i % kBlock] ^= text[i];
  KEYINSTANCE key{};
  key.rounds = setup(key.round_keys, folded, 8 * kBlock);
  return key;
}

}  // namespace

int my_aes_get_size(int length) {
  return length > INT_MAX - kBlock ? -1 : length / kBlock * kBlock + kBlock;
}

int my_aes_encrypt(const char* source, int length, char* dest, const char* key, int keylen) {
  if (source == nullptr || dest == nullptr || key == nullptr || length < 0) return -1;
  const KEYINSTANCE schedule = my_aes_create_key(rijndaelKeySetupEnc, key, keylen);
  const int size = my_aes_get_size(length);
  for (int at = 0; at < size; at += kBlock) {
    unsigned char block[kBlock];
    std::fill_n(block, kBlock, size - length);
    std::copy_n(source + at, std::min(kBlock, length - at), block);
    rijndaelEncrypt(schedule.round_keys, schedule.rounds, block, block);
    std::copy_n(block, kBlock, dest + at);
  }
  return size;
}

int my_aes_decrypt(const char* source, int length, char* dest, const char* key, int keylen) {
  if (source == nullptr || dest == nullptr || key == nullptr) return -1;
  if (length <= 0 || length % kBlock != 0) return -1;
  const KEYINSTANCE schedule = my_aes_create_key(rijndaelKeySetupDec, key, keylen);
  int pad = 0;
  for (int at = 0; at < length; at += kBlock) {
    unsigned char block[kBlock];
    std::copy_n(source + at, kBlock, block);
    rijndaelDecrypt(schedule.round_keys, schedule.rounds, block, block);
    if (at + kBlock == length) pad = block[kBlock - 1];
    if (pad > kBlock) return -1;
    std::copy_n(block, kBlock - pad, dest + at);
  }
  return length - pad;
}
