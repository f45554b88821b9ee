#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The format of encrypted deliveries: AES-256-GCM over chunks of the file, so
// that any size streams through one bounded buffer and every chunk is
// authenticated before a byte of it is written out.
//
// Layout (all numbers big-endian):
//
//   header, 48 bytes:
//     0   8  magic "TARNENC1"
//     8   4  chunk size C (1 MiB; a reader refuses any other)
//     12  8  plain length L, the size of the decrypted file
//     20  12 nonce base N, random for every file
//     32  16 header tag: the GCM tag of an empty message under the nonce
//            N ^ 0xFFFFFFFFFFFFFFFF with bytes 0..31 as additional data
//   then chunks i = 0 .. n-1, n = max(1, ceil(L / C)):
//     ciphertext (C bytes, the last one L - (n-1)·C bytes, 0 for an empty
//     file) followed by its 16-byte GCM tag
//
//   Chunk i's nonce is N with its last 8 bytes XORed with i (as a u64); its
//   additional data is bytes 0..31 of the header, i as a u64 and one byte
//   that is 1 for the last chunk and 0 for the others.
//
// What that buys:
// - The header tag proves the key and the header before anything is
//   written, so a wrong key or a tampered header fails at once; and because
//   L is then known to be genuine, a short file is reported as truncated and
//   a long one as extended rather than as tampered.
// - The index in the nonce and the additional data makes swapped, repeated
//   or dropped chunks fail, and the last-chunk byte makes a file cut at a
//   chunk boundary fail even if a reader did not check L.
// - Every file draws a fresh 96-bit nonce base, so files under one key do not
//   share nonces; the index space below 2^64 - 1 stays clear of the header's
//   nonce.
//
// Output is written to an unnamed temporary file in the output's folder
// (a hidden named one where the file system has no unnamed files) and put in
// place only once everything has been verified and flushed to disk: a
// failure, or the process being killed, leaves no partial output and an
// existing output file as it was.
//
// Errors are one sentence without a trailing full stop, naming the file
// concerned when there is one; they never contain key material.
class TarnCipher {
public:
    static constexpr std::size_t keySize = 32;
    static constexpr std::size_t headerSize = 48;
    static constexpr std::size_t tagSize = 16;
    static constexpr std::uint32_t chunkSize = 1 << 20;

    // A 256-bit key, wiped from memory when it goes away; deliberately not
    // copyable so that it is not spread around.
    class Key {
    public:
        Key() = default;
        ~Key();
        Key(const Key&) = delete;
        Key& operator=(const Key&) = delete;

        unsigned char bytes[keySize] = {};
    };

    // Encrypts the regular file `in` into `out` (replaced only on success).
    // Fails when the file changes size while it is read.
    static bool encryptFile(const std::string& in, const std::string& out, const Key& key, std::string* error);
    // Verifies and decrypts `in` into `out` (replaced only on success).
    static bool decryptFile(const std::string& in, const std::string& out, const Key& key, std::string* error);

    // Who may have access to a key file that is loaded.
    enum class KeyFileAccess {
        Any,
        // The user's own file, without a permission bit for the group or
        // others: a key others can read decrypts every delivery for them, one
        // others can write lets them choose it. Refused otherwise, with the
        // commands that fix it.
        OwnerOnly,
    };

    // A key file holds the key as 64 hexadecimal digits, with any white space
    // around them. Any other content is an error, which never quotes it.
    static bool loadKeyFile(const std::string& path, Key& key, std::string* error,
                            KeyFileAccess access = KeyFileAccess::Any);
    // Makes a new random key file at `path`, readable by its owner only, and
    // the folders leading to it (only the owner may enter those it makes).
    // Never replaces an existing file: that would orphan every delivery
    // encrypted with the old key.
    static bool createKeyFile(const std::string& path, std::string* error);
};
