// The animated PNG writer's chunks: their order, sequence numbers, checksums and frame times,
// read back by hand. (The end-to-end tests read whole files with an independent reader.)
#include "host/app/apng.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace {

struct Chunk {
  std::string type, data;
  bool crcOk;
};

uint32_t u32(const std::string &bytes, size_t at) {
  return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
         uint32_t(uint8_t(bytes[at + 2])) << 8 | uint32_t(uint8_t(bytes[at + 3]));
}

std::vector<Chunk> chunksOf(const std::string &file) {
  std::vector<Chunk> chunks;
  for (size_t at = 8; at + 12 <= file.size();) {
    uint32_t length = u32(file, at);
    std::string body = file.substr(at + 4, 4 + length);
    uint32_t crc =
        uint32_t(crc32(0, reinterpret_cast<const Bytef *>(body.data()), uInt(body.size())));
    chunks.push_back({body.substr(0, 4), body.substr(4), crc == u32(file, at + 8 + length)});
    at += 12 + length;
  }
  return chunks;
}

host::Image filled(int width, int height, uint8_t value) {
  host::Image image;
  image.width = width;
  image.height = height;
  image.rgb.assign(size_t(width) * height * 3, value);
  return image;
}

TEST(Apng, ChunksInOrderWithSequenceNumbersAndFrameTimes) {
  host::StringSink sink;
  host::ApngWriter writer(sink);
  std::string error;
  for (uint8_t value : {10, 200, 90})
    ASSERT_TRUE(writer.addFrame(filled(5, 3, value), 40 + value, error)) << error;
  EXPECT_FALSE(writer.addFrame(filled(5, 4, 0), 40, error));
  EXPECT_EQ(error, "an animation's frames must all have one size");
  ASSERT_EQ(writer.frameCount(), 3u);

  ASSERT_TRUE(writer.finish(1500, error)) << error;
  const std::string &file = sink.bytes;
  ASSERT_EQ(file.substr(0, 8), "\x89PNG\r\n\x1a\n");
  std::vector<Chunk> chunks = chunksOf(file);
  std::string types;
  for (const Chunk &c : chunks) {
    types += c.type + " ";
    EXPECT_TRUE(c.crcOk) << c.type;
  }
  EXPECT_EQ(types, "IHDR acTL fcTL IDAT fcTL fdAT fcTL fdAT IEND ");
  ASSERT_EQ(chunks.size(), 9u);
  EXPECT_EQ(u32(chunks[0].data, 0), 5u);  // width
  EXPECT_EQ(u32(chunks[0].data, 4), 3u);  // height
  EXPECT_EQ(u32(chunks[1].data, 0), 3u);  // frames
  EXPECT_EQ(u32(chunks[1].data, 4), 0u);  // loops forever
  // fcTL and fdAT share one sequence, from 0 on (IDAT has none); the last frame is held for
  // its own time.
  const size_t controls[] = {2, 4, 6};
  const uint32_t wantDelay[] = {50, 240, 1500};
  for (int i = 0; i < 3; ++i) {
    const std::string &control = chunks[controls[i]].data;
    EXPECT_EQ(u32(control, 0), uint32_t(i == 0 ? 0 : 2 * i - 1)) << "frame " << i;
    EXPECT_EQ(u32(control, 4), 5u) << "frame " << i;
    EXPECT_EQ(u32(control, 8), 3u) << "frame " << i;
    uint32_t delay = uint32_t(uint8_t(control[20])) << 8 | uint8_t(control[21]);
    uint32_t denominator = uint32_t(uint8_t(control[22])) << 8 | uint8_t(control[23]);
    EXPECT_EQ(delay * 1000 / denominator, wantDelay[i]) << "frame " << i;
    if (i > 0) {
      EXPECT_EQ(u32(chunks[controls[i] + 1].data, 0), uint32_t(2 * i));
    }
  }
  // The last frame's data inflates to its rows: a filter byte and 15 bytes each, every pixel
  // 90, so the Sub filter leaves 90 then zeros.
  std::string deflated = chunks[7].data.substr(4);
  std::string rows(3 * 16, '\0');
  uLongf size = uLongf(rows.size());
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef *>(&rows[0]), &size,
                       reinterpret_cast<const Bytef *>(deflated.data()), uLong(deflated.size())),
            Z_OK);
  ASSERT_EQ(size, 48u);
  for (int y = 0; y < 3; ++y) {
    EXPECT_EQ(rows[size_t(y) * 16], 1);
    for (int i = 0; i < 15; ++i)
      EXPECT_EQ(uint8_t(rows[size_t(y) * 16 + 1 + i]), i < 3 ? 90 : 0) << y << " " << i;
  }
}

// The animation goes out frame by frame: after each new frame the file holds every frame but
// the newest (whose time is known only when the next one comes), so a long animation never
// waits in memory; the header's frame count is set at the end.
TEST(Apng, FramesAreWrittenAsTheyCome) {
  host::StringSink sink;
  host::ApngWriter writer(sink);
  std::string error;
  for (int frame = 1; frame <= 12; ++frame) {
    ASSERT_TRUE(writer.addFrame(filled(8, 8, uint8_t(frame * 20)), 100, error)) << error;
    size_t controls = 0;
    for (const Chunk &c : chunksOf(sink.bytes)) controls += c.type == "fcTL";
    EXPECT_EQ(controls, size_t(frame - 1)) << "after frame " << frame;
  }
  ASSERT_TRUE(writer.finish(2000, error)) << error;
  std::vector<Chunk> chunks = chunksOf(sink.bytes);
  ASSERT_GE(chunks.size(), 2u);
  EXPECT_EQ(chunks[1].type, "acTL");
  EXPECT_TRUE(chunks[1].crcOk);
  EXPECT_EQ(u32(chunks[1].data, 0), 12u);
  EXPECT_EQ(chunks.back().type, "IEND");
}

}  // namespace
