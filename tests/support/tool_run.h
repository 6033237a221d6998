// The tool driven the way the host drives it, over a scene made by code: a fresh module
// state, activation, the panel, and one edit session per build.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "host/app/shapes.h"
#include "host/plugin/layers.h"
#include "host/plugin/tool_session.h"
#include "shell/tautskin.h"
#include "support/mesh_corpus.h"

namespace tooltest {

// Module statics as a fresh load leaves them; releases what an earlier test left.
inline void reloadModule() {
  destroyMeshData(&stInstData);
  memset(&stInstData, 0, sizeof stInstData);
  stFirstInit = 0;
  GLB = nullptr;
  xpanf = nullptr;
  host::resetServices();
}

struct ToolRun {
  host::Scene scene;
  host::Layer *skin;
  host::Layer *body;
  host::ToolSession tool;
  std::vector<std::unique_ptr<host::MeshEditSession>> edits;

  ToolRun() {
    reloadModule();
    skin = &scene.addLayer(true, false);
    body = &scene.addLayer(false, true);
    std::string error;
    EXPECT_TRUE(tool.activate(TautskinActivate, error)) << error;
    EXPECT_TRUE(tool.openPanel(error)) << error;
    tool.setEditProvider([this] {
      edits.push_back(std::make_unique<host::MeshEditSession>(scene));
      return edits.back()->op();
    });
  }
  ~ToolRun() { tool.end(); }

  // The panel's Type and Offset, set as the user sets them; false when the tool refuses.
  bool setType(int32_t type) { return tool.setValue(kControlType, &type); }
  bool setOffset(double offset) { return tool.setValue(kControlOffset, &offset); }

  InstData &inst() { return *static_cast<InstData *>(tool.instance()); }
  const host::EditCounters &lastEdit() const { return edits.back()->counters(); }
};

inline void addShape(host::Layer &layer, const host::Shape &shape, uint32_t flags = EDDF_SELECT) {
  corpus::addToLayer(layer, shape, flags);
}

inline void addSquare(host::Layer &layer, double cx, double cy, double z, double h, bool up,
                      uint32_t flags = EDDF_SELECT) {
  corpus::addToLayer(layer, corpus::square(cx, cy, z, h, up), flags);
}

}  // namespace tooltest
