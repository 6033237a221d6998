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
#include <vector>

#include "image.h"

namespace host {

class ApngWriter {
 public:
  // Compresses the frame and keeps it; the first frame sets the size every later one must
  // have. False with `error` for a frame of another size, or in the build without PNG.
  bool addFrame(const Image &image, int delayMilliseconds, std::string &error);
  size_t frameCount() const { return frames_.size(); }
  // The file's bytes, the last frame shown for holdMilliseconds instead of its own delay.
  // Precondition: at least one frame.
  std::string finish(int holdMilliseconds) const;

 private:
  struct Frame {
    std::string deflated;
    int delayMilliseconds;
  };
  int width_ = 0, height_ = 0;
  std::vector<Frame> frames_;
};

}  // namespace host
