#pragma once
// What every fuzz target shares: the libFuzzer entry point, a reader that turns the input into
// choices, and the one way a broken property ends a run.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace qxr::fuzz {

// Takes choices from the front of the input; an exhausted input gives zeros and empty strings, so
// every input is a valid run.
class InputReader {
  public:
    InputReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    bool Empty() const { return m_at >= m_size; }
    uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    uint16_t Word() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
    bool Flag() { return (Byte() & 1) != 0; }
    // Up to `maxBytes` bytes, their count taken from the input first.
    std::string Bytes(size_t maxBytes) {
        const size_t wanted = maxBytes == 0 ? 0 : Word() % (maxBytes + 1);
        const size_t count = std::min(wanted, m_size - std::min(m_at, m_size));
        std::string bytes(reinterpret_cast<const char*>(m_data + m_at), count);
        m_at += count;
        return bytes;
    }
    std::string Rest() {
        std::string rest(reinterpret_cast<const char*>(m_data + std::min(m_at, m_size)),
                         m_size - std::min(m_at, m_size));
        m_at = m_size;
        return rest;
    }

  private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// A broken property: say which and stop, so the fuzzer saves the input and the replay test fails.
[[noreturn]] inline void Broken(const std::string& what) {
    std::fprintf(stderr, "property broken: %s\n", what.c_str());
    std::abort();
}

inline void Expect(bool holds, std::string_view what) {
    if (!holds) Broken(std::string(what));
}

}  // namespace qxr::fuzz
