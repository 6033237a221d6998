// The program's pictures end to end: the picture with its figure panel at the size asked for,
// the drag's frames as PNG files and as an animated PNG that an independent reader (Python's
// imaging library) decodes to the same pixels, and the refusals of outputs it cannot write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/app/frames.h"
#include "host/temp_dir.h"
#include "support/png_read.h"
#include "support/program_run.h"

namespace {

using host_test::readAll;
using host_test::TempDir;
using pngtest::ReadPng;
using pngtest::readPng;
using programtest::ProgramRun;
using programtest::runProgram;

const std::string kData = TAUTSKIN_TEST_DATA;

// A Python with its imaging library (Debian's python3-pil), or empty.
std::string pythonWithPil() {
  for (const char *python : {"python3", "/usr/bin/python3"})
    if (std::system((std::string(python) + " -c 'import PIL' >/dev/null 2>&1").c_str()) == 0)
      return python;
  return "";
}

// Decodes every frame of the animation with Python's imaging library into <folder>/pil-N.rgb
// and prints "frames N WxH animated|still".
const char *kReadAnimation = R"(
import sys
from PIL import Image
image = Image.open(sys.argv[1])
print("frames %d %dx%d %s" % (image.n_frames, image.size[0], image.size[1],
                              "animated" if getattr(image, "is_animated", False) else "still"))
for i in range(image.n_frames):
    image.seek(i)
    open("%s/pil-%d.rgb" % (sys.argv[2], i + 1), "wb").write(image.convert("RGB").tobytes())
)";

int builds(const std::string &summary) {
  size_t at = summary.find("builds ");
  return at == std::string::npos ? -1 : std::atoi(summary.c_str() + at + 7);
}

// A plain drag with frames in a folder and as an animation: one frame before the drag, one
// after every k-th build and one after the last, each the size asked for; the animation's
// frames, as Python reads them, are the PNG files' pixels exactly. The picture beside them has
// the figure's third panel.
TEST(HostPictures, FramesAndAnimationOfTheDrag) {
  const std::string python = pythonWithPil();
  if (python.empty()) GTEST_SKIP() << "python3-pil not installed (scripts/install-deps.sh)";
  const struct {
    const char *name;
    int steps;
    int every;  // 0: the program's choice
  } rows[] = {
      {"every 5 builds", 20, 5},
      {"the default interval on a long drag", 150, 0},
  };
  for (const auto &row : rows) {
    TempDir dir;
    std::vector<std::string> args = {"--skin",      kData + "/skin_sphere.obj",
                                     "--body",      kData + "/body_box.obj",
                                     "--type",      "wrap",
                                     "--offset",    "0.02",
                                     "--steps",     std::to_string(row.steps),
                                     "--frames",    "frames",
                                     "--apng",      "drag.apng",
                                     "--size",      "120x90",
                                     "--view",      "front",
                                     "--png",       "run.png",
                                     "--colour-by", "move"};
    if (row.every) args.insert(args.end(), {"--frame-every", std::to_string(row.every)});
    ProgramRun run = runProgram(dir, args);
    ASSERT_EQ(run.status, 0) << row.name << "\n" << run.err;

    // type, offset, pixel, down, the moves, up: every event builds at most once.
    int every = row.every ? row.every : app::defaultFrameEvery(size_t(row.steps) + 5);
    int buildCount = builds(run.out);
    ASSERT_GT(buildCount, row.steps) << row.name << "\n" << run.out;
    int frames = 1 + buildCount / every + (buildCount % every != 0);
    if (!row.every) {
      EXPECT_LE(frames, app::kMaxDefaultFrames) << row.name;
    }
    std::string interval =
        every == 1 ? "every build" : "every " + std::to_string(every) + " builds";
    EXPECT_NE(
        run.out.find("wrote  " + std::to_string(frames) + " frames (" + interval + ") to frames\n"),
        std::string::npos)
        << row.name << "\n"
        << run.out;
    EXPECT_NE(run.out.find("wrote  drag.apng (" + std::to_string(frames) + " frames"),
              std::string::npos)
        << row.name << "\n"
        << run.out;

    size_t files = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir.file("frames"))) {
      (void)entry;
      ++files;
    }
    EXPECT_EQ(files, size_t(frames)) << row.name;
    std::vector<ReadPng> decoded;
    for (int i = 1; i <= frames; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "frames/frame-%04d.png", i);
      decoded.push_back(readPng(dir.file(name)));
      ASSERT_TRUE(decoded.back().ok) << row.name << ": " << name;
      EXPECT_EQ(decoded.back().width, 120) << row.name << ": " << name;
      EXPECT_EQ(decoded.back().height, 90) << row.name << ": " << name;
    }
    EXPECT_NE(decoded.front().rgb, decoded.back().rgb) << row.name << ": the skin did not move";

    std::string script = dir.write("read.py", kReadAnimation);
    std::string listing = dir.file("pil.txt");
    ASSERT_EQ(std::system((python + " " + programtest::shellQuoted(script) + " " +
                           programtest::shellQuoted(dir.file("drag.apng")) + " " +
                           programtest::shellQuoted(dir.path.string()) + " >" +
                           programtest::shellQuoted(listing))
                              .c_str()),
              0)
        << row.name;
    EXPECT_EQ(readAll(listing), "frames " + std::to_string(frames) + " 120x90 animated\n")
        << row.name;
    for (int i = 1; i <= frames; ++i)
      EXPECT_TRUE(readAll(dir.file("pil-" + std::to_string(i) + ".rgb")) ==
                  std::string(decoded[size_t(i - 1)].rgb.begin(), decoded[size_t(i - 1)].rgb.end()))
          << row.name << ": frame " << i << " reads otherwise";

    ReadPng picture = readPng(dir.file("run.png"));
    ASSERT_TRUE(picture.ok) << row.name;
    EXPECT_EQ(picture.width, 3 * 120) << row.name;
    EXPECT_EQ(picture.height, 90) << row.name;
  }
}

// Outputs of the pictures that cannot be written are refused before the drag, with one line,
// exit status 3, and nothing left behind.
TEST(HostPictures, UnwritablePictureOutputsAreRefusedBeforeTheDrag) {
  const std::string skin = kData + "/skin_sphere.obj", body = kData + "/body_box.obj";
  const struct {
    const char *name;
    std::vector<std::string> args;
    std::string message;
  } rows[] = {
      {"frames folder that is a file", {"--frames", "taken"}, "taken: not a folder, for --frames"},
      {"frames folder in a missing folder",
       {"--frames", "no/such/frames"},
       "no/such/frames: cannot make the frames' folder"},
      {"animation in a missing folder",
       {"--apng", "no/such/drag.apng"},
       "no/such/drag.apng: cannot write there"},
  };
  for (const auto &row : rows) {
    TempDir dir;
    dir.write("taken", "a file\n");
    size_t inputs = dir.entryCount();
    std::vector<std::string> args = {"--skin", skin, "--body", body, "--steps", "3"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    ProgramRun run = runProgram(dir, args);
    EXPECT_EQ(run.status, 3) << row.name << "\n" << run.err;
    EXPECT_EQ(run.err.rfind("tautskin-host: ", 0), 0u) << row.name << ": " << run.err;
    EXPECT_NE(run.err.find(row.message), std::string::npos) << row.name << ": " << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << row.name << ": " << run.err;
    EXPECT_EQ(run.out.find("builds"), std::string::npos) << row.name << ": the drag ran";
    EXPECT_EQ(dir.entryCount(), inputs) << row.name << ": the run left a file behind";
  }
}

}  // namespace
