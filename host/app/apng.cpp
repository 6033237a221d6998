// Animated PNG files, chunk by chunk.
#include "apng.h"

#if !defined(TAUTSKIN_NO_PNG)
#include <zlib.h>
#endif

#include <algorithm>
#include <cassert>

namespace host {
namespace {

#if !defined(TAUTSKIN_NO_PNG)

// Frame delays are stored as a fraction of a second; milliseconds fit its 16-bit numerator.
constexpr int kDelayDenominator = 1000;

// Most significant byte first, the order PNG wants: 1000 becomes 00 00 03 E8.
void putU32(std::string &out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += char((v >> shift) & 0xFF);
}

void putU16(std::string &out, uint32_t v) {
  out += char((v >> 8) & 0xFF);
  out += char(v & 0xFF);
}

// The length field counts the data alone, while the CRC covers the type and the data but not the
// length; that is why the two are joined in body first.
void putChunk(std::string &out, const char type[4], const std::string &data) {
  putU32(out, uint32_t(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  putU32(out, uint32_t(crc32(0, reinterpret_cast<const Bytef *>(body.data()), uInt(body.size()))));
}

// Rows with the Sub filter (each byte less the same channel of the pixel to its left), which
// suits the pictures' smooth gradients.
std::string filteredRows(const Image &image) {
  const size_t rowSize = size_t(image.width) * 3;
  std::string rows;
  rows.reserve((rowSize + 1) * size_t(image.height));
  for (int y = 0; y < image.height; ++y) {
    const uint8_t *row = &image.rgb[size_t(y) * rowSize];
    // Every row starts with its filter type, 1 for Sub; this is the extra byte in the reserve
    // above.
    rows += char(1);
    // The first pixel has no left neighbour, so its three bytes are stored as they are. The
    // difference wraps modulo 256: 10 after 20 is stored as 246, and a reader adding 20 gets 10
    // back.
    for (size_t i = 0; i < rowSize; ++i) rows += char(uint8_t(row[i] - (i >= 3 ? row[i - 3] : 0)));
  }
  return rows;
}

std::string frameControl(uint32_t sequence, int width, int height, int delayMilliseconds) {
  std::string data;
  putU32(data, sequence);
  putU32(data, uint32_t(width));
  putU32(data, uint32_t(height));
  putU32(data, 0);  // x offset
  putU32(data, 0);  // y offset
  // The field has 16 bits, so 70000 ms is cut to 65535 (about 65.5 s) and a negative delay becomes
  // 0 instead of wrapping to a long one.
  putU16(data, uint32_t(std::clamp(delayMilliseconds, 0, 65535)));
  putU16(data, kDelayDenominator);
  data += char(0);  // dispose: none
  data += char(0);  // blend: source
  return data;
}

#endif

}  // namespace

#if !defined(TAUTSKIN_NO_PNG)
namespace {

// Where the animation control chunk begins: after the signature (8 bytes) and the header
// chunk (25).
constexpr uint64_t kAnimationChunkOffset = 8 + 25;

std::string animationControl(uint32_t frames) {
  std::string animation;
  putU32(animation, frames);
  putU32(animation, 0);  // loop forever
  return animation;
}

}  // namespace
#endif

bool ApngWriter::addFrame(const Image &image, int delayMilliseconds, std::string &error) {
#if defined(TAUTSKIN_NO_PNG)
  (void)image;
  (void)delayMilliseconds;
  error = "this build writes no pictures";
  return false;
#else
  if (frameCount_ > 0 && (image.width != width_ || image.height != height_)) {
    error = "an animation's frames must all have one size";
    return false;
  }
  std::string rows = filteredRows(image);
  uLongf size = compressBound(uLong(rows.size()));
  std::string deflated(size, '\0');
  if (compress2(reinterpret_cast<Bytef *>(&deflated[0]), &size,
                reinterpret_cast<const Bytef *>(rows.data()), uLong(rows.size()),
                Z_DEFAULT_COMPRESSION) != Z_OK) {
    error = "cannot compress an animation frame";
    return false;
  }
  deflated.resize(size);
  if (frameCount_ == 0) {
    width_ = image.width;
    height_ = image.height;
    std::string out = "\x89PNG\r\n\x1a\n";
    std::string header;
    putU32(header, uint32_t(width_));
    putU32(header, uint32_t(height_));
    header += char(8);               // bits a channel
    header += char(2);               // RGB
    header += std::string(3, '\0');  // deflate, adaptive filtering, no interlace
    putChunk(out, "IHDR", header);
    putChunk(out, "acTL", animationControl(0));  // the count is set by finish()
    if (!sink_.append(out, error)) return false;
  } else if (!writeFrame(pending_, pendingDelay_, error)) {
    return false;
  }
  pending_ = std::move(deflated);
  pendingDelay_ = delayMilliseconds;
  ++frameCount_;
  return true;
#endif
}

bool ApngWriter::writeFrame(const std::string &deflated, int delayMilliseconds,
                            std::string &error) {
#if defined(TAUTSKIN_NO_PNG)
  (void)deflated;
  (void)delayMilliseconds;
  (void)error;
  return false;
#else
  std::string out;
  bool first = sequence_ == 0;
  putChunk(out, "fcTL", frameControl(sequence_++, width_, height_, delayMilliseconds));
  if (first) {
    putChunk(out, "IDAT", deflated);
  } else {
    std::string data;
    putU32(data, sequence_++);
    putChunk(out, "fdAT", data + deflated);
  }
  return sink_.append(out, error);
#endif
}

bool ApngWriter::finish(int holdMilliseconds, std::string &error) {
  assert(frameCount_ > 0);
#if defined(TAUTSKIN_NO_PNG)
  (void)holdMilliseconds;
  error = "this build writes no pictures";
  return false;
#else
  if (!writeFrame(pending_, holdMilliseconds, error)) return false;
  pending_.clear();
  std::string end;
  putChunk(end, "IEND", std::string());
  if (!sink_.append(end, error)) return false;
  // The count's chunk as a whole again: its data and its checksum.
  std::string control;
  putChunk(control, "acTL", animationControl(uint32_t(frameCount_)));
  return sink_.writeAt(kAnimationChunkOffset, control, error);
#endif
}

}  // namespace host
