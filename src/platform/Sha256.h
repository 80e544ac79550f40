#pragma once
// SHA-256 from the system's own crypto: OpenSSL's libcrypto on Linux, CNG (bcrypt) on Windows.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace qxr {

class Sha256 {
  public:
    static constexpr size_t kDigestBytes = 32;

    // Throws std::runtime_error when the system has no SHA-256 to give.
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    // Bytes fed in any pieces hash as the same bytes fed at once.
    void Add(std::span<const uint8_t> bytes);
    // The digest of everything added so far; more may be added after.
    std::array<uint8_t, kDigestBytes> Digest() const;

  private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace qxr
