// The drag's frames: drawn after every k-th build, written as PNG files and as an animation.
#include "frames.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

// "frame-0007.png" with `digits` digits at least.
std::string frameFileName(int digits, int number) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%0*d.png", digits, number);
  return name;
}

// The number of a file named as our frames are ("frame-" and 4 or more digits, ".png"), or 0.
int frameNumberOf(const std::string &name) {
  const std::string head = "frame-", tail = ".png";
  if (name.size() < head.size() + 4 + tail.size() || name.compare(0, head.size(), head) != 0 ||
      name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
    return 0;
  std::string digits = name.substr(head.size(), name.size() - head.size() - tail.size());
  if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  return std::max(1, std::atoi(digits.c_str()));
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

// The animation's file as the writer's sink.
struct FrameRecorder::AnimationFile : host::ByteSink {
  host::StreamedFile file;
  host::ApngWriter writer{*this};
  bool append(const std::string &bytes, std::string &error) override {
    return file.append(bytes, error);
  }
  bool writeAt(uint64_t offset, const std::string &bytes, std::string &error) override {
    return file.writeAt(offset, bytes, error);
  }
};

FrameRecorder::~FrameRecorder() = default;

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

void FrameRecorder::addFrame(const std::string &title, int delayMilliseconds) {
  if (!plan_.html.empty()) keepSkinFrame(title);
  bool toFolder = !plan_.pictures.framesFolder.empty() && !framesFailed_;
  bool toAnimation = !plan_.pictures.apng.empty() && !apngFailed_;
  if (!toFolder && !toAnimation) return;
  host::Image image = host::renderFrame(scene_, bounds_, plan_.pictures.settings, title);
  ++frameCount_;
  std::string error;
  if (toFolder) {
    std::string path = (std::filesystem::path(plan_.pictures.framesFolder) /
                        frameFileName(nameDigits_, frameCount_))
                           .string();
    if (!host::writePng(path, image, error)) {
      framesFailed_ = true;
      failures_.push_back(error);
    }
  }
  if (toAnimation && !animation_->writer.addFrame(image, delayMilliseconds, error)) {
    apngFailed_ = true;
    failures_.push_back(
        error.rfind(plan_.pictures.apng, 0) == 0 ? error : plan_.pictures.apng + ": " + error);
  }
}

void FrameRecorder::keepSkinFrame(const std::string &title) {
  SkinFrame frame{title, {}};
  frame.positions.reserve(scene_.skin().points.size() * 3);
  for (const host::Point &p : scene_.skin().points)
    for (double c : p.pos) frame.positions.push_back(float(c));
  skinFrames_.push_back(std::move(frame));
}

void FrameRecorder::start() {
  if (!wantsFrames(plan_)) return;
  if (!plan_.pictures.apng.empty()) {
    animation_ = std::make_unique<AnimationFile>();
    std::string error;
    if (!animation_->file.open(plan_.pictures.apng, error)) {
      apngFailed_ = true;
      failures_.push_back(error);
    }
  }
  addFrame("before", kFirstFrameMilliseconds);
}

void FrameRecorder::afterBuild(int build) {
  if (!wantsFrames(plan_) || build % every_ != 0) return;
  lastFramedBuild_ = build;
  addFrame("build " + std::to_string(build), kFrameMilliseconds);
}

void FrameRecorder::endOfDrag(int builds) {
  if (!wantsFrames(plan_)) return;
  if (builds > lastFramedBuild_) addFrame("build " + std::to_string(builds), kFrameMilliseconds);
  lastFramedBuild_ = builds;
}

void FrameRecorder::finish(int keptMove) {
  if (!wantsFrames(plan_)) return;
  if (keptMove >= 0) addFrame("kept: move " + std::to_string(keptMove), kFrameMilliseconds);
  if (!plan_.pictures.framesFolder.empty() && !framesFailed_) removeEarlierFrames();
  if (plan_.pictures.apng.empty() || apngFailed_) return;
  std::string error;
  if (!animation_->writer.finish(kLastFrameMilliseconds, error) ||
      !animation_->file.commit(error)) {
    apngFailed_ = true;
    failures_.push_back(error);
  }
}

// Frame files of our naming that this run did not write: a longer earlier run's, or one
// that named them with another number of digits. Left beside the new ones they would read
// as part of this run.
void FrameRecorder::removeEarlierFrames() {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (fs::directory_iterator it(plan_.pictures.framesFolder, ec), end; !ec && it != end;
       it.increment(ec)) {
    int number = frameNumberOf(it->path().filename().string());
    if (number <= 0) continue;
    std::string name = it->path().filename().string();
    if (number <= frameCount_ && name == frameFileName(nameDigits_, number)) continue;
    std::error_code removed;
    if (fs::is_regular_file(it->symlink_status(removed)) && fs::remove(it->path(), removed))
      ++removedFrames_;
  }
}

void FrameRecorder::printWritten() const {
  if (!wantsFrames(plan_)) return;
  std::string interval =
      every_ == 1 ? "every build" : "every " + std::to_string(every_) + " builds";
  if (!plan_.pictures.framesFolder.empty() && !framesFailed_)
    std::printf("wrote  %d frames (%s) to %s%s\n", frameCount_, interval.c_str(),
                plan_.pictures.framesFolder.c_str(),
                removedFrames_ > 0 ? ("; removed " + std::to_string(removedFrames_) +
                                      " frames of an earlier run there")
                                         .c_str()
                                   : "");
  if (!plan_.pictures.apng.empty() && !apngFailed_)
    std::printf("wrote  %s (%d frames, %s)\n", plan_.pictures.apng.c_str(), frameCount_,
                interval.c_str());
}

}  // namespace app
