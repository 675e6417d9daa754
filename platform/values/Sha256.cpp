/*
 * Hashes the bytes with OpenSSL's one-shot SHA256, then writes each of the 32 digest bytes as two
 * lower-case hex digits, high nibble first, giving 64 characters.
 */
#include "platform/values/Sha256.hpp"

#include <openssl/sha.h>

namespace quillorchard {

std::string sha256Hex(std::string_view bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * SHA256_DIGEST_LENGTH);
    for (const unsigned char byte : digest) {
        text += hex[byte >> 4];
        text += hex[byte & 0xF];
    }
    return text;
}

}  // namespace quillorchard
