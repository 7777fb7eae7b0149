#include "present/png_file.h"

#if defined(SFERION_ISAL)
#include <isa-l/igzip_lib.h>
#endif
#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <cstdio>
#include <cstring>
#include <limits>

#include "base/atomic_file.h"

namespace {

constexpr std::array<uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// PNG's row filter "Sub": each byte less the same channel of the pixel to its left. Flat
// background and smoothly shaded spheres become runs of zeros and small values, which deflate's
// run-length strategy at its fastest level packs in about half the time of its default matching
// (a 800 x 700 Phong picture: about a third of the raw size, smaller than "Up" or no filter).
// Choosing a filter per row would cost more time than its few percent of size save. The largest
// memory level gives deflate its largest block buffer: fewer blocks, fewer Huffman trees to build
// (about a quarter faster on that picture, a few bytes smaller).
constexpr uint8_t kFilterSub = 1;
constexpr int kChannels = 3;

void PutBigEndian(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  bytes[at + 0] = static_cast<uint8_t>(value >> 24);
  bytes[at + 1] = static_cast<uint8_t>(value >> 16);
  bytes[at + 2] = static_cast<uint8_t>(value >> 8);
  bytes[at + 3] = static_cast<uint8_t>(value);
}

// Appends room for a chunk's length and type; returns where the chunk starts.
size_t BeginChunk(std::vector<uint8_t>& bytes, const char type[4]) {
  const size_t start = bytes.size();
  bytes.resize(start + 8);
  std::memcpy(&bytes[start + 4], type, 4);
  return start;
}

// Fills in the length of the chunk begun at `start` and appends its CRC of type and data.
void EndChunk(std::vector<uint8_t>& bytes, size_t start) {
  const size_t dataLength = bytes.size() - start - 8;
  PutBigEndian(bytes, start, static_cast<uint32_t>(dataLength));
  const uLong crc = crc32_z(crc32_z(0, nullptr, 0), &bytes[start + 4], dataLength + 4);
  bytes.resize(bytes.size() + 4);
  PutBigEndian(bytes, bytes.size() - 4, static_cast<uint32_t>(crc));
}

// Writes row y of `image` with its filter byte to `out` (stride + 1 bytes).
void FilterRow(const RgbImage& image, int32_t y, uint8_t* out) {
  const size_t stride = static_cast<size_t>(image.width) * kChannels;
  const uint8_t* current = &image.pixels[static_cast<size_t>(y) * stride];
  out[0] = kFilterSub;
  std::memcpy(&out[1], current, kChannels);
  size_t i = kChannels;
#if defined(__SSE2__)
  for (; i + 16 <= stride; i += 16) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(current + i));
    const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(current + i - kChannels));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 1), _mm_sub_epi8(here, left));
  }
#endif
  for (; i < stride; ++i) {
    out[i + 1] = static_cast<uint8_t>(current[i] - current[i - kChannels]);
  }
}

#if defined(SFERION_ISAL)

// ISA-L's deflate compresses a whole buffer at once, at its level 1 in well under half the
// time of libdeflate's fastest level, into a slightly larger stream (the 800 x 700 picture of
// 7 generations: 3.3 ms and 500 KB against 7.0 ms and 463 KB; zlib's run-length strategy:
// 12 ms and 546 KB). Without a level buffer of its own it is as fast and a little smaller. The
// filtered image is made first, one byte per pixel channel more than the picture.
bool DeflateRows(const RgbImage& image, std::vector<uint8_t>& bytes, size_t start,
                 std::vector<uint8_t>& filtered) {
  const size_t stride = static_cast<size_t>(image.width) * kChannels;
  filtered.resize((stride + 1) * static_cast<size_t>(image.height));
  for (int32_t y = 0; y < image.height; ++y) {
    FilterRow(image, y, &filtered[static_cast<size_t>(y) * (stride + 1)]);
  }
  // Data it cannot shrink goes into stored blocks of at most 65535 bytes, 5 bytes of header
  // each, behind at most one block header of Huffman tables and the zlib header; the trailer
  // is the Adler-32 sum.
  constexpr size_t kStoredBlock = 65535, kStoredHeader = 5, kZlibFrame = 2 + 4;
  const size_t size = filtered.size();
  const size_t bound =
      size + (size / kStoredBlock + 1) * kStoredHeader + ISAL_DEF_MAX_HDR_SIZE + kZlibFrame;
  if (bound > std::numeric_limits<uint32_t>::max() / 2) return false;
  const size_t dataStart = start + 8;
  bytes.resize(dataStart + bound);
  isal_zstream stream;
  isal_deflate_stateless_init(&stream);
  stream.level = 1;
  stream.gzip_flag = IGZIP_ZLIB;
  stream.next_in = filtered.data();
  stream.avail_in = static_cast<uint32_t>(size);
  stream.next_out = &bytes[dataStart];
  stream.avail_out = static_cast<uint32_t>(bound);
  stream.end_of_stream = 1;
  stream.flush = NO_FLUSH;
  if (isal_deflate_stateless(&stream) != COMP_OK) return false;
  bytes.resize(dataStart + stream.total_out);
  return true;
}

#else

// zlib, row by row at its fastest level with its run-length strategy; the chunk is sized by
// deflateBound up front, so the stream is written in place.
bool DeflateRows(const RgbImage& image, std::vector<uint8_t>& bytes, size_t start,
                 std::vector<uint8_t>&) {
  const size_t stride = static_cast<size_t>(image.width) * kChannels;
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15, 9, Z_RLE) != Z_OK) {
    return false;
  }
  const uLong raw = static_cast<uLong>((stride + 1) * static_cast<size_t>(image.height));
  const size_t bound = deflateBound(&stream, raw);
  const size_t dataStart = start + 8;
  if (bound > std::numeric_limits<uint32_t>::max() / 2) {
    deflateEnd(&stream);
    return false;
  }
  bytes.resize(dataStart + bound);
  stream.next_out = &bytes[dataStart];
  stream.avail_out = static_cast<uInt>(bound);

  std::vector<uint8_t> row(stride + 1);
  bool ok = true;
  for (int32_t y = 0; y < image.height && ok; ++y) {
    FilterRow(image, y, row.data());
    stream.next_in = row.data();
    stream.avail_in = static_cast<uInt>(row.size());
    const int flush = y + 1 == image.height ? Z_FINISH : Z_NO_FLUSH;
    const int status = deflate(&stream, flush);
    ok = flush == Z_FINISH ? status == Z_STREAM_END : status == Z_OK && stream.avail_in == 0;
  }
  const size_t written = stream.total_out;
  deflateEnd(&stream);
  if (!ok) return false;
  bytes.resize(dataStart + written);
  return true;
}

#endif

}  // namespace

bool EncodePng(const RgbImage& image, PngEncoding& encoding) {
  std::vector<uint8_t>& bytes = encoding.bytes;
  bytes.clear();
  if (image.width <= 0 || image.height <= 0) return false;
  const int64_t stride = int64_t{image.width} * 3;
  if (stride >= std::numeric_limits<int32_t>::max() ||
      image.pixels.size() < static_cast<size_t>(stride) * static_cast<size_t>(image.height)) {
    return false;
  }
  bytes.assign(kSignature.begin(), kSignature.end());

  const size_t header = BeginChunk(bytes, "IHDR");
  bytes.resize(bytes.size() + 13);
  PutBigEndian(bytes, header + 8, static_cast<uint32_t>(image.width));
  PutBigEndian(bytes, header + 12, static_cast<uint32_t>(image.height));
  bytes[header + 16] = 8;  // bits per channel
  bytes[header + 17] = 2;  // colour type: RGB
  bytes[header + 18] = 0;  // deflate
  bytes[header + 19] = 0;  // the five standard row filters
  bytes[header + 20] = 0;  // not interlaced
  EndChunk(bytes, header);

  const size_t data = BeginChunk(bytes, "IDAT");
  if (!DeflateRows(image, bytes, data, encoding.filtered)) {
    bytes.clear();
    return false;
  }
  EndChunk(bytes, data);

  EndChunk(bytes, BeginChunk(bytes, "IEND"));
  return true;
}

bool WritePngFile(const std::filesystem::path& path, const RgbImage& image, std::string& error,
                  PngEncoding& encoding) {
  if (!EncodePng(image, encoding)) {
    error = "cannot encode the picture for '" + PathText(path) + "'";
    return false;
  }
  const std::vector<uint8_t>& bytes = encoding.bytes;
  return WriteFileAtomically(
      path,
      [&](std::FILE* file) { return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size(); },
      error);
}

bool WritePngFile(const std::filesystem::path& path, const RgbImage& image, std::string& error) {
  PngEncoding encoding;
  return WritePngFile(path, image, error, encoding);
}
