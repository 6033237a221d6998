// The drag's frames: drawn after every k-th build, written as PNG files and as an animation.
#include "frames.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "host/files/outputfile.h"
#include "picture.h"

namespace app {
namespace {

// How long a frame shows in the animation; the first (the scene before the drag) and the last
// stay longer, so that the loop's start and end read.
constexpr int kFrameMilliseconds = 100;
constexpr int kFirstFrameMilliseconds = 600;
constexpr int kLastFrameMilliseconds = 2000;

// Every public step asks this first, so a run without --frames and --apng draws nothing and the
// caller need not check.
bool wantsFrames(const RunPlan &plan) {
  return !plan.pictures.framesFolder.empty() || !plan.pictures.apng.empty();
}

// Decimal digits of n: 0 to 9 give 1, 999 gives 3, 1000 gives 4.
int digitsOf(size_t n) {
  int digits = 1;
  for (; n >= 10; n /= 10) ++digits;
  return digits;
}

}  // namespace

int defaultFrameEvery(size_t eventCount) {
  // Builds: one per event at most, and the final one; the first frame shows no build.
  size_t builds = eventCount + 1;
  size_t framesOfBuilds = kMaxDefaultFrames - 2;  // the first frame, and the last one's own
  // Division rounded up, so the interval is never too short for the limit. With 254 builds and 48
  // frames to share, (254 + 47) / 48 = 6, which frames 42 builds; rounding down to 5 would frame
  // 50. Short drags get 1, every build.
  return int(std::max<size_t>(1, (builds + framesOfBuilds - 1) / framesOfBuilds));
}

bool prepareFrameFolder(const std::string &folder, Failure &failure) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path path(folder);
  if (!fs::exists(path, ec)) {
    // Makes the last folder of the path only; its parent must exist. create_directory answers
    // false with no error set when the folder is there after all, having appeared since the exists
    // test, hence the second message.
    if (!fs::create_directory(path, ec))
      return fail(failure, host::kExitBadInput,
                  folder + ": cannot make the frames' folder: " +
                      (ec ? ec.message() : std::string("it came and went")));
  } else if (!fs::is_directory(path, ec)) {
    return fail(failure, host::kExitBadInput, folder + ": not a folder, for --frames");
  }
  std::string error;
  // Tries the name of a typical frame, so a folder that takes no files is refused before the drag
  // is run.
  if (!host::checkOutputPath((path / "frame-0001.png").string(), error))
    return fail(failure, host::kExitBadInput, error);
  return true;
}

// The bounds are taken once, from the scene as it stands now, and used for every frame, so the
// view does not jump while the skin moves.
FrameRecorder::FrameRecorder(const RunPlan &plan, const RunScene &scene)
    : plan_(plan), scene_(scene), bounds_(host::frameBounds(scene)) {
  const PicturePlan &pictures = plan.pictures;
  every_ = pictures.frameEvery > 0 ? pictures.frameEvery : defaultFrameEvery(plan.events.size());
  // An estimate with some room for the first and final frames, and at least 4 digits. All names
  // get one width and sort in drawing order: 60000 events at every build need 5 digits.
  nameDigits_ = std::max(4, digitsOf(plan.events.size() / size_t(every_) + 3));
}

bool FrameRecorder::addFrame(const std::string &title, int delayMilliseconds, Failure &failure) {
  host::Image image = host::renderFrame(scene_, bounds_, plan_.pictures.settings, title);
  // Counted before the name is made, so the number in the file name is the frame's place in the
  // count.
  ++frameCount_;
  std::string error;
  if (!plan_.pictures.framesFolder.empty()) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%0*d.png", nameDigits_, frameCount_);
    std::string path = (std::filesystem::path(plan_.pictures.framesFolder) / name).string();
    if (!host::writePng(path, image, error)) return fail(failure, host::kExitBadInput, error);
  }
  // The picture already drawn for the folder serves the animation too; each output works without
  // the other.
  if (!plan_.pictures.apng.empty() && !apng_.addFrame(image, delayMilliseconds, error))
    return fail(failure, host::kExitBadInput, plan_.pictures.apng + ": " + error);
  return true;
}

bool FrameRecorder::start(Failure &failure) {
  if (!wantsFrames(plan_)) return true;
  return addFrame("before", kFirstFrameMilliseconds, failure);
}

bool FrameRecorder::afterBuild(int build, Failure &failure) {
  if (!wantsFrames(plan_) || build % every_ != 0) return true;
  // Remembered for finish, which must not draw the same build twice.
  lastFramedBuild_ = build;
  return addFrame("build " + std::to_string(build), kFrameMilliseconds, failure);
}

bool FrameRecorder::finish(int builds, Failure &failure) {
  if (!wantsFrames(plan_)) return true;
  // The final result gets a frame even when the interval misses it. At every 6 builds, a run of
  // 254 was last framed at 252, so 254 is added here; a run of 252 adds nothing.
  if (builds > lastFramedBuild_ &&
      !addFrame("build " + std::to_string(builds), kFrameMilliseconds, failure))
    return false;
  if (plan_.pictures.apng.empty()) return true;
  std::string error;
  // The animation is written only now, in one piece, while the PNG frames were written as they
  // were drawn. A run that fails earlier leaves its frames but no animation. The hold time
  // replaces the delay the last frame was added with.
  if (!host::writeFileAtomically(plan_.pictures.apng, apng_.finish(kLastFrameMilliseconds), error))
    return fail(failure, host::kExitBadInput, error);
  return true;
}

void FrameRecorder::printWritten() const {
  if (!wantsFrames(plan_)) return;
  std::string interval =
      every_ == 1 ? "every build" : "every " + std::to_string(every_) + " builds";
  if (!plan_.pictures.framesFolder.empty())
    std::printf("wrote  %d frames (%s) to %s\n", frameCount_, interval.c_str(),
                plan_.pictures.framesFolder.c_str());
  if (!plan_.pictures.apng.empty())
    std::printf("wrote  %s (%d frames, %s)\n", plan_.pictures.apng.c_str(), frameCount_,
                interval.c_str());
}

}  // namespace app
