// The scene of a run: the one model of the skin and the body that the run fills, the tool
// edits and the summary and the picture read.
//
// The mesh files keep the positions as read (host::MeshFile, the writers' input); the run
// copies the chosen layers into a scene once, the tool moves the skin's points in it, and at
// the end the run copies the skin's positions back into its file to write it.
#pragma once

#include <vector>

#include "host/files/meshfile.h"
#include "host/plugin/layers.h"

namespace app {

// The layers the tool edits (host::Scene, which the edit sessions serve): layer 0 is the skin
// (the foreground; its points flagged selected as the run says), then the bodies (the
// background) in command-line order. The tool's moves land in layer 0.
struct RunScene : host::Scene {
  // The skin's positions before the drag, one per point of layer 0: a snapshot, since the
  // tool moves the skin in place, for the summary's move figures and the picture's "before".
  std::vector<host::Point3> skinBefore;

  // Precondition for both: the scene has its skin layer.
  host::Layer &skin() { return layers[0]; }
  const host::Layer &skin() const { return layers[0]; }
};

}  // namespace app
