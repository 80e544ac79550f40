#pragma once
// The serial port test: a fixed 8-byte message to a module address, answered by 9 bytes whose
// bytes 5 and 6 are 0x55 0xAA. The receive path confirms a good answer; this side switches the
// window between the test layout and the update layout and waits for the answer.
#include <array>
#include <cstdint>

#include "protocol/LinkContext.h"

namespace qxr {

constexpr uint32_t kTestReplyTimeoutMs = 1000;
constexpr size_t kTestMessageLength = 8;

// The test message for a module address (its low 8 bits).
std::array<uint8_t, kTestMessageLength> TestMessage(int32_t address);

class CommTest {
  public:
    explicit CommTest(LinkContext& context);

    // Click of the "Serial Port Test" box; reads the box's new state.
    void TeCheckBox5Click();
    // Click of "Communicate Test". A module address text that is not an integer raises AppError
    // after the rate is set, before anything is sent.
    void BitBtn2Click();
    // True when a good answer is in TestReply (then consumed), false on time-out.
    bool WaitForTestReply(uint32_t timeoutMs);

  private:
    void ApplyTestLayout();

    LinkContext& m_ctx;
};

}  // namespace qxr
