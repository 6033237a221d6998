// The drag's frames, so that a user can watch the wrap: PNG files in a folder (--frames DIR)
// and an animated PNG (--apng FILE). A frame shows the skin as it stands (drawn like the
// picture's "after" panel) over the bodies, always framed on the bodies and the skin before the
// drag: the first frame is the scene before the drag, then one after every k-th build, and the
// last after the final build (or, when --until-settled keeps an earlier move, that move).
// Files are named frame-0001.png, frame-0002.png, ... in order.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "apng.h"
#include "app.h"

namespace app {

// A run's frames stay below this many when their interval is not given.
constexpr int kMaxDefaultFrames = 50;

// The interval between frames (in builds) for a drag of `eventCount` events, each of which
// builds at most once, and the final build: at most kMaxDefaultFrames frames in all.
int defaultFrameEvery(size_t eventCount);

// Makes the frames' folder when it does not exist (its parent must), and checks that it is a
// folder that takes new files; before the drag, so that a bad name costs no run. Fails with
// kExitBadInput and a message naming the folder. Frames that an earlier run left there are
// removed once this run's frames are written (FrameRecorder::finish), and the summary says so.
bool prepareFrameFolder(const std::string &folder, Failure &failure);

// The skin's positions at one frame (x, y, z a point, as floats), for the page's slider.
struct SkinFrame {
  std::string title;
  std::vector<float> positions;
};

// Draws and writes the frames of one run as its builds go by. Does nothing when the plan asks
// for no frames.
class FrameRecorder {
 public:
  // Frames the scene as it stands (before the drag).
  FrameRecorder(const RunPlan &plan, const RunScene &scene);
  ~FrameRecorder();

  // A frame file or the animation that cannot be written stops that output alone (its
  // failure is kept for failures()); the drag and the other outputs go on.

  // The first frame: the scene before the drag.
  void start();
  // After build number `build` (1-based) of the run: a frame every k-th build.
  void afterBuild(int build);
  // After the last build of the drag (`builds` in all): its frame unless it has one.
  void endOfDrag(int builds);
  // Once the run's result stands: with `keptMove` 0 or more (--until-settled kept an earlier
  // move, which the scene now holds), one more frame of the scene titled with that move, so
  // that the frames end on what is written; then the animation; then the frame files of an
  // earlier run that this run did not write over are removed.
  void finish(int keptMove = -1);
  // One message for each output that failed, naming its file.
  const std::vector<std::string> &failures() const { return failures_; }
  // "wrote  ..." lines for the summary.
  void printWritten() const;
  // The skin at every frame, kept when the plan asks for a page (--html) as well.
  const std::vector<SkinFrame> &skinFrames() const { return skinFrames_; }

 private:
  void addFrame(const std::string &title, int delayMilliseconds);
  void removeEarlierFrames();
  void keepSkinFrame(const std::string &title);

  const RunPlan &plan_;
  const RunScene &scene_;
  host::Bounds bounds_;
  int every_ = 1;
  int frameCount_ = 0;
  int lastFramedBuild_ = 0;
  int nameDigits_ = 4;
  // The animation, written frame by frame into its file (a temporary until it is complete).
  struct AnimationFile;
  std::unique_ptr<AnimationFile> animation_;
  bool framesFailed_ = false, apngFailed_ = false;
  int removedFrames_ = 0;  // of an earlier run
  std::vector<std::string> failures_;
  std::vector<SkinFrame> skinFrames_;
};

}  // namespace app
