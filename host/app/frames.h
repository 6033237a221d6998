// The drag's frames, so that a user can watch the wrap: PNG files in a folder (--frames DIR)
// and an animated PNG (--apng FILE). A frame shows the skin as it stands (drawn like the
// picture's "after" panel) over the bodies, always framed on the bodies and the skin before the
// drag: the first frame is the scene before the drag, then one after every k-th build, and the
// last after the final build. Files are named frame-0001.png, frame-0002.png, ... in order.
#pragma once

#include <string>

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
// kExitBadInput and a message naming the folder.
bool prepareFrameFolder(const std::string &folder, Failure &failure);

// Draws and writes the frames of one run as its builds go by. Does nothing when the plan asks
// for no frames.
class FrameRecorder {
 public:
  // Frames the scene as it stands (before the drag).
  FrameRecorder(const RunPlan &plan, const RunScene &scene);

  // The first frame: the scene before the drag.
  bool start(Failure &failure);
  // After build number `build` (1-based) of the run: a frame every k-th build.
  bool afterBuild(int build, Failure &failure);
  // After the last build (`builds` in all): its frame unless it has one, then the animation.
  bool finish(int builds, Failure &failure);
  // "wrote  ..." lines for the summary.
  void printWritten() const;

 private:
  bool addFrame(const std::string &title, int delayMilliseconds, Failure &failure);

  const RunPlan &plan_;
  const RunScene &scene_;
  host::Bounds bounds_;
  int every_ = 1;
  int frameCount_ = 0;
  int lastFramedBuild_ = 0;
  int nameDigits_ = 4;
  host::ApngWriter apng_;
};

}  // namespace app
