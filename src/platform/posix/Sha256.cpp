/*
 * Wraps one OpenSSL EVP context: the constructor starts it for SHA-256, Add feeds it, and Digest
 * finishes a copy so hashing can go on; each OpenSSL failure becomes a std::runtime_error with
 * OpenSSL's text.
 */
#include "platform/Sha256.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <stdexcept>
#include <string>

namespace qxr {

namespace {

[[noreturn]] void Fail(const char* what) {
    char reason[256] = "";
    // Takes the oldest queued OpenSSL error, giving a message such as "SHA-256: cannot hash:
    // <reason>".
    ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
    throw std::runtime_error(std::string("SHA-256: ") + what + ": " + reason);
}

using Context = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

Context NewContext() {
    Context context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context) Fail("no hash context");
    return context;
}

}  // namespace

struct Sha256::State {
    // Each State owns its context, freed by EVP_MD_CTX_free through the unique_ptr's deleter.
    Context context = NewContext();
};

Sha256::Sha256() : m_state(std::make_unique<State>()) {
    if (EVP_DigestInit_ex(m_state->context.get(), EVP_sha256(), nullptr) != 1) Fail("cannot start");
}

Sha256::~Sha256() = default;

void Sha256::Add(std::span<const uint8_t> bytes) {
    if (EVP_DigestUpdate(m_state->context.get(), bytes.data(), bytes.size()) != 1) Fail("cannot hash");
}

std::array<uint8_t, Sha256::kDigestBytes> Sha256::Digest() const {
    // Finished on a copy, so the running hash can go on.
    Context copy = NewContext();
    std::array<uint8_t, kDigestBytes> digest{};
    unsigned int length = 0;
    // A finished length other than 32 is treated as a failure, so a returned digest has every byte
    // written.
    if (EVP_MD_CTX_copy_ex(copy.get(), m_state->context.get()) != 1 ||
        EVP_DigestFinal_ex(copy.get(), digest.data(), &length) != 1 || length != digest.size())
        Fail("cannot finish");
    return digest;
}

}  // namespace qxr
