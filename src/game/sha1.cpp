/*
 * SHA-1 of files, with two block compressors: a portable one and one using the x86 SHA
 * instructions. The choice is made once from CPUID and held in an atomic pointer, which
 * sha1_force_path can switch. Sha1 buffers input into 64-byte blocks and passes whole blocks
 * straight to the active compressor; finalize_hex pads the message and renders 40 hex digits.
 * sha1_file_hex streams a file in 64 KiB reads, and hash_files_parallel hashes many files through
 * parallel_for_index.
 */
#include "game/sha1.hpp"

#include "core/runtime.hpp"
#include "platform/file_ops.hpp"
#include "util/utf8_lossy.hpp"

#include <atomic>
#include <cstring>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#define KL_SHA1_X86 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace kelvoran {

namespace {

// n must be 1..31, since a shift by 32 is undefined; the callers here use 1, 5 and 30.
inline std::uint32_t rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline std::uint32_t load_be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

using CompressFn = void (*)(std::uint32_t*, const std::uint8_t*, std::size_t);

// CPUID leaf 1 ECX bits 9 and 19 report SSSE3 and SSE4.1, and leaf 7 EBX bit 29 reports SHA; all
// three are in the target attribute, so all are required.
bool detect_sha_ni() {
#ifdef KL_SHA1_X86
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  const bool ssse3 = c & (1u << 9), sse41 = c & (1u << 19);
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  const bool sha = b & (1u << 29);
  return ssse3 && sse41 && sha;
#else
  return false;
#endif
}

bool has_sha_ni() {
  // A function-local static, so detection runs once even with concurrent first calls.
  static const bool yes = detect_sha_ni();
  return yes;
}

std::atomic<CompressFn>& active_compress() {
  static std::atomic<CompressFn> fn{has_sha_ni() ? &sha1_compress_sha_ni : &sha1_compress_portable};
  return fn;
}

inline void compress_blocks(std::uint32_t* state, const std::uint8_t* data, std::size_t blocks) {
  active_compress().load(std::memory_order_relaxed)(state, data, blocks);
}

#ifdef KL_SHA1_X86
#define KL_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))

// Four rounds of group I (0..19); w holds the last four message groups.
template <int I>
KL_SHA_TARGET inline void sha_ni_group(__m128i& abcd, __m128i& e, __m128i& prev, __m128i (&w)[4],
                                       const std::uint8_t* data, __m128i mask) {
  // Groups 0..3 load 16 message bytes and byte-swap them into big-endian words; each later group
  // derives its four schedule words from the previous four with msg1, xor and msg2, and w is a
  // ring indexed by I & 3.
  __m128i wi;
  if constexpr (I < 4) {
    wi = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * I)), mask);
  } else {
    wi = _mm_sha1msg2_epu32(
        _mm_xor_si128(_mm_sha1msg1_epu32(w[I & 3], w[(I + 1) & 3]), w[(I + 2) & 3]), w[(I + 3) & 3]);
  }
  w[I & 3] = wi;
  // Group 0 adds E to its words directly; each later group derives E from the abcd held before the
  // previous group. The selector I / 5 gives function 0 to groups 0..4, 1 to 5..9, and so on, 20
  // rounds each.
  __m128i ei = (I == 0) ? _mm_add_epi32(e, wi) : _mm_sha1nexte_epu32(prev, wi);
  prev = abcd;
  abcd = _mm_sha1rnds4_epu32(abcd, ei, I / 5);
}

// The fold expression expands groups 0..19 in order at compile time, so every index in the ring is
// a constant.
template <int... I>
KL_SHA_TARGET inline void sha_ni_rounds(__m128i& abcd, __m128i& e, __m128i& prev, __m128i (&w)[4],
                                        const std::uint8_t* data, __m128i mask, std::integer_sequence<int, I...>) {
  (sha_ni_group<I>(abcd, e, prev, w, data, mask), ...);
}
#endif

}  // namespace

void sha1_compress_portable(std::uint32_t state[5], const std::uint8_t* data, std::size_t blocks) {
  std::uint32_t a, b, c, d, e;
  std::uint32_t w[16];
  for (; blocks > 0; --blocks, data += 64) {
    for (int i = 0; i < 16; ++i) w[i] = load_be32(data + 4 * i);
    a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    // w is a 16-word ring: for t >= 16, w[t & 15] still holds w[t - 16] when the new word is
    // computed, and is then overwritten.
    auto round = [&](int t, std::uint32_t f, std::uint32_t k) {
      std::uint32_t wt;
      if (t < 16) {
        wt = w[t];
      } else {
        wt = rotl(w[(t - 3) & 15] ^ w[(t - 8) & 15] ^ w[(t - 14) & 15] ^ w[t & 15], 1);
        w[t & 15] = wt;
      }
      std::uint32_t tmp = rotl(a, 5) + f + e + k + wt;
      e = d;
      d = c;
      c = rotl(b, 30);
      b = a;
      a = tmp;
    };
    // The four 20-round stages use the standard SHA-1 choice, parity and majority functions and
    // their round constants.
    for (int t = 0; t < 20; ++t) round(t, (b & c) | (~b & d), 0x5A827999u);
    for (int t = 20; t < 40; ++t) round(t, b ^ c ^ d, 0x6ED9EBA1u);
    for (int t = 40; t < 60; ++t) round(t, (b & c) | (b & d) | (c & d), 0x8F1BBCDCu);
    for (int t = 60; t < 80; ++t) round(t, b ^ c ^ d, 0xCA62C1D6u);
    state[0] += a, state[1] += b, state[2] += c, state[3] += d, state[4] += e;
  }
}

#ifdef KL_SHA1_X86
KL_SHA_TARGET void sha1_compress_sha_ni(std::uint32_t state[5], const std::uint8_t* data, std::size_t blocks) {
  // Lanes hold the words high to low (a in the top lane), as the instructions expect.
  const __m128i mask = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  // Shuffle 0x1B reverses the four words, so a sits in the top lane; e is kept alone in the top
  // lane too.
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
  __m128i e = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
  for (; blocks > 0; --blocks, data += 64) {
    const __m128i abcd_save = abcd, e_save = e;
    __m128i prev = abcd;
    __m128i w[4];
    sha_ni_rounds(abcd, e, prev, w, data, mask, std::make_integer_sequence<int, 20>{});
    // After the last group, the final E comes from the abcd held before it, added to the E saved
    // at the block's start.
    e = _mm_sha1nexte_epu32(prev, e_save);
    abcd = _mm_add_epi32(abcd, abcd_save);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
  state[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e, 3));
}
#else
void sha1_compress_sha_ni(std::uint32_t state[5], const std::uint8_t* data, std::size_t blocks) {
  sha1_compress_portable(state, data, blocks);
}
#endif

bool sha1_sha_ni_available() { return has_sha_ni(); }

Sha1Path sha1_active_path() {
  return active_compress().load(std::memory_order_relaxed) == &sha1_compress_sha_ni ? Sha1Path::ShaNi
                                                                                     : Sha1Path::Portable;
}

bool sha1_force_path(Sha1Path path) {
  if (path == Sha1Path::ShaNi && !has_sha_ni()) return false;
  active_compress().store(path == Sha1Path::ShaNi ? &sha1_compress_sha_ni : &sha1_compress_portable,
                          std::memory_order_relaxed);
  return true;
}

void Sha1::compress(const std::uint8_t* block64) { compress_blocks(state.data(), block64, 1); }

// Example: with 60 bytes buffered and 10 more, 4 fill the block, it is compressed, and the other 6
// become the new buffer.
void Sha1::update(const void* data, std::size_t size) {
  if (size == 0) return;
  auto in = static_cast<const std::uint8_t*>(data);
  length += size;
  if (buffered > 0) {
    const std::size_t room = 64 - buffered;
    if (size < room) {
      std::memcpy(block.data() + buffered, in, size);
      buffered += size;
      return;
    }
    std::memcpy(block.data() + buffered, in, room);
    compress(block.data());
    buffered = 0;
    in += room;
    size -= room;
  }
  // Whole blocks straight from the input, without copying them.
  if (size >= 64) {
    // Example: 200 bytes compress 3 blocks directly and leave 8 to be buffered.
    compress_blocks(state.data(), in, size / 64);
    in += size & ~std::size_t{63};
    size &= 63;
  }
  if (size > 0) std::memcpy(block.data(), in, size);
  buffered = size;
}

std::string Sha1::finalize_hex() {
  // The length is read before padding, because update also counts the padding bytes; after this
  // the object holds a spent state.
  const std::uint64_t bits = length * 8;
  // 0x80, zeros up to 56 mod 64, then the bit length big-endian.
  std::uint8_t pad[72] = {0x80};
  // Example: with 10 bytes buffered there are 46 pad bytes plus 8 length bytes, 64 in all; with 60
  // buffered there are 60 plus 8, ending a second block. The worst case, 56 buffered, needs all 72
  // bytes of pad.
  std::size_t pad_len = (buffered < 56 ? 56 - buffered : 120 - buffered);
  for (int i = 0; i < 8; ++i) pad[pad_len + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
  update(pad, pad_len + 8);

  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string hex(40, '0');
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 8; ++j) hex[8 * i + j] = DIGITS[(state[i] >> (28 - 4 * j)) & 0xF];
  return hex;
}

std::expected<std::string, std::error_code> sha1_file_hex(const std::filesystem::path& path) {
  auto file = platform::SharedReadFile::open(path);
  if (!file) return std::unexpected(file.error());
  // 64 KiB on the stack per call, one buffer per concurrent hash.
  alignas(64) std::uint8_t buffer[65536];
  Sha1 sha;
  for (;;) {
    auto n = file->read(buffer, sizeof buffer);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    sha.update(buffer, *n);
  }
  return sha.finalize_hex();
}

// The comparison is ASCII case-insensitive, and strings of different lengths never match.
bool sha1_hex_matches(std::string_view computed, std::string_view expected) {
  if (computed.size() != expected.size()) return false;
  for (std::size_t i = 0; i < computed.size(); ++i) {
    auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (fold(computed[i]) != fold(expected[i])) return false;
  }
  return true;
}

std::vector<std::optional<std::string>> hash_files_parallel(
    std::size_t count, const std::function<const std::filesystem::path&(std::size_t)>& path_of) {
  std::vector<std::optional<std::string>> out(count);
  // One whole file per job; results land in their own slots, so input order holds.
  parallel_for_index(count, [&](std::size_t i) {
    auto hex = sha1_file_hex(path_of(i));
    if (hex) out[i] = std::move(*hex);
  });
  return out;
}

}  // namespace kelvoran
