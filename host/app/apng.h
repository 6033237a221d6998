// Animated PNG (APNG) files: frames of one size, each shown for its own time, looping. The
// file is a plain PNG (its first frame) to a reader that does not know the animation chunks.
//
// Written by hand (libpng has no animation support): the PNG signature, IHDR, acTL, then per
// frame an fcTL and its image data (IDAT for the first frame, fdAT with a sequence number for
// the others), and IEND. Each frame is the full picture (offset 0, 0), replaces the previous
// one (blend "source", dispose "none"), its rows Sub-filtered and deflated by zlib.
#pragma once

#include <cstdint>
#include <string>

#include "image.h"

namespace host {

// Where an animation's bytes go as its frames come: appended, and the frame count patched
// into the header at the end.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual bool append(const std::string &bytes, std::string &error) = 0;
  virtual bool writeAt(uint64_t offset, const std::string &bytes, std::string &error) = 0;
};

// The bytes in memory (for tests and small animations).
class StringSink : public ByteSink {
 public:
  std::string bytes;
  bool append(const std::string &more, std::string &) override {
    bytes += more;
    return true;
  }
  bool writeAt(uint64_t offset, const std::string &more, std::string &) override {
    bytes.replace(size_t(offset), more.size(), more);
    return true;
  }
};

// Writes the animation frame by frame: a frame is compressed when it comes and written when
// the next one comes (the last one's time is known only at the end), so the writer holds one
// compressed frame however long the animation.
class ApngWriter {
 public:
  explicit ApngWriter(ByteSink &sink) : sink_(sink) {}

  // Compresses the frame and writes the one before it; the first frame sets the size every
  // later one must have. False with `error` for a frame of another size, a sink that fails,
  // or in the build without PNG.
  bool addFrame(const Image &image, int delayMilliseconds, std::string &error);
  size_t frameCount() const { return frameCount_; }
  // Writes the last frame, shown for holdMilliseconds instead of its own delay, and the end,
  // and sets the frame count in the header. Precondition: at least one frame.
  bool finish(int holdMilliseconds, std::string &error);

 private:
  bool writeFrame(const std::string &deflated, int delayMilliseconds, std::string &error);

  ByteSink &sink_;
  int width_ = 0, height_ = 0;
  size_t frameCount_ = 0;
  uint32_t sequence_ = 0;
  std::string pending_;  // the latest frame, compressed, not yet written
  int pendingDelay_ = 0;
};

}  // namespace host
