#pragma once

#include <cstdint>
#include <deque>
#include <string_view>
#include <vector>

namespace quorin {

// What the application has sent and the peer has not acknowledged, cut into one block for each
// packet. Offsets count blocks from the oldest. The connection's lock guards it.
class CSndBuffer {
 public:
  struct Block {
    std::vector<char> data;
    uint32_t messageWord = 0;  // The second word of the packet's header.
    int mark = 0;
    uint64_t expiry = 0;  // From this time on the message is not worth repairing.

    // Where the block stands in its message.
    int blocksBefore = 0;
    int blocksAfter = 0;
  };

  explicit CSndBuffer(int payloadSize) : m_iPayloadSize(payloadSize) {}

  // Adds one message, whole or not at all. `ttl` is in milliseconds, negative for no limit.
  void addBuffer(std::string_view data, int mark, int ttl, bool inOrder);

  // The next block that was never sent, which now counts as sent; or null.
  const Block* readData();

  // A block that was sent before; or null.
  const Block* readData(int offset) const;

  // Counts every block up to this offset as sent.
  void skipThrough(int offset);

  void ackData(int count);
  int getCurrBufSize() const { return static_cast<int>(m_Blocks.size()); }

 private:
  std::vector<char> takeStorage();

  const int m_iPayloadSize;
  std::deque<Block> m_Blocks;
  int m_iSentBlocks = 0;
  int32_t m_iMessageNumber = 1;

  // The memory of acknowledged blocks, so that a steady stream allocates none.
  std::vector<std::vector<char>> m_SpareStorage;
};

}  // namespace quorin
