/*
 * Hashes bytes with SHA-256 through Windows CNG. The constructor opens the provider and one hash
 * object, Add feeds bytes into that hash, and Digest finishes a duplicate of it, so Add may still
 * be called after a digest is taken. State owns both handles, and every failing status is turned
 * into a std::runtime_error.
 */
#include "platform/Sha256.h"

// clang-format off
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace qxr {

namespace {

void Check(NTSTATUS status, const char* what) {
    if (BCRYPT_SUCCESS(status)) return;
    char code[16];
    // The status is shown as eight upper-case hex digits, in a message that also names the failed
    // step.
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
    throw std::runtime_error(std::string("SHA-256: ") + what + ": status " + code);
}

}  // namespace

struct Sha256::State {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;

    // The hash is destroyed before the provider it was created from is closed.
    ~State() {
        if (hash) BCryptDestroyHash(hash);
        if (algorithm) BCryptCloseAlgorithmProvider(algorithm, 0);
    }
};

// If BCryptCreateHash throws, the already built m_state is destroyed, which closes the provider
// that was opened.
Sha256::Sha256() : m_state(std::make_unique<State>()) {
    Check(BCryptOpenAlgorithmProvider(&m_state->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0),
          "no SHA-256 provider");
    // The system keeps the hash object itself (Windows 7 and later).
    Check(BCryptCreateHash(m_state->algorithm, &m_state->hash, nullptr, 0, nullptr, 0, 0), "cannot start");
}

// Defaulted here, where State is a complete type, because std::unique_ptr must be able to delete
// it.
Sha256::~Sha256() = default;

void Sha256::Add(std::span<const uint8_t> bytes) {
    // BCryptHashData takes at most a ULONG's worth at a time.
    constexpr size_t kMaxPiece = 1u << 30;
    // Example: a 3 GiB span is hashed in three calls of 1 GiB each; an empty span makes no call at
    // all.
    while (!bytes.empty()) {
        const size_t piece = std::min(bytes.size(), kMaxPiece);
        Check(BCryptHashData(m_state->hash, const_cast<PUCHAR>(bytes.data()), static_cast<ULONG>(piece), 0),
              "cannot hash");
        bytes = bytes.subspan(piece);
    }
}

std::array<uint8_t, Sha256::kDigestBytes> Sha256::Digest() const {
    // Finished on a copy, so the running hash can go on.
    BCRYPT_HASH_HANDLE copy = nullptr;
    Check(BCryptDuplicateHash(m_state->hash, &copy, nullptr, 0, 0), "cannot copy");
    std::array<uint8_t, kDigestBytes> digest{};
    const NTSTATUS finished = BCryptFinishHash(copy, digest.data(), static_cast<ULONG>(digest.size()), 0);
    // The copy is destroyed before the status is checked, so a failed finish still frees it.
    BCryptDestroyHash(copy);
    Check(finished, "cannot finish");
    return digest;
}

}  // namespace qxr
