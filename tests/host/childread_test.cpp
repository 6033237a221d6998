// Readers run in a child process: a layer comes back exactly, a refusal keeps its message, and
// a reader that crashes or never finishes is a refused file, not a stopped host.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>

#include "host/files/meshfile.h"

namespace {

using host::MeshLayer;

// Runs small reader functions through readLayerInChild, which calls each in a child process and
// passes back its layer or an error text. One reader returns a layer, one refuses with its own
// message, two die by a signal and one hangs. The test drives them from one table, where an empty
// error means the layer must arrive unchanged; the other rows must come back as refusals with the
// exact text.
bool readsALayer(const std::string &, MeshLayer &layer, std::string &) {
  // Negative zero, NaN, infinity and the subnormal 1e-320 are values that a trip through decimal
  // text or a careless conversion could change.
  layer.points = {{0, 0, 0}, {1, -0.0, std::nan("")}, {HUGE_VAL, 1e-320, 0.1}};
  layer.polygons = {{host::kTypeFace, 0, {0, 1, 2}}, {host::kTypeCurve, 0, {2, 0}}};
  return true;
}

bool refuses(const std::string &path, MeshLayer &, std::string &error) {
  error = path + ": cannot read: no good";
  return false;
}

bool crashes(const std::string &, MeshLayer &, std::string &) {
  // The signal's default action ends the process here, so the return below normally goes unused.
  std::raise(SIGSEGV);
  return true;
}

bool aborts(const std::string &, MeshLayer &, std::string &) {
  std::abort();
}

bool neverFinishes(const std::string &, MeshLayer &, std::string &) {
  // pause() returns after a signal handler has run, so the loop goes back to waiting.
  for (;;) pause();
}

TEST(ChildRead, LayersComeBackAndStoppedReadersAreRefusals) {
  struct Row {
    const char *name;
    host::LayerReader read;
    std::string error;  // empty: the layer must come back
  };
  // The signal descriptions come from strsignal, as their wording depends on the C library.
  const Row rows[] = {
      {"a layer with non-finite and tiny coordinates", readsALayer, ""},
      {"a refusal", refuses, "f.ply: cannot read: no good"},
      {"a memory fault", crashes,
       "f.ply: cannot read: the reader stopped on this file (" + std::string(strsignal(SIGSEGV)) +
           ")"},
      {"an abort", aborts,
       "f.ply: cannot read: the reader stopped on this file (" + std::string(strsignal(SIGABRT)) +
           ")"},
      {"a reader that never finishes", neverFinishes,
       "f.ply: cannot read: the reader did not finish within 10 s"},
  };
  MeshLayer expected;
  std::string unused;
  // Called directly, in this process, to get the reference layer for the comparison.
  readsALayer("", expected, unused);
  for (const Row &row : rows) {
    MeshLayer layer;
    std::string error;
    auto start = std::chrono::steady_clock::now();
    bool ok = host::readLayerInChild("f.ply", row.read, layer, error);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Far above the 10 s limit named in the message, so a slow machine passes but a host that
    // waits for ever does not.
    EXPECT_LT(seconds, 60) << row.name;
    EXPECT_EQ(ok, row.error.empty()) << row.name << ": " << error;
    EXPECT_EQ(error, row.error) << row.name;
    if (!ok) continue;
    ASSERT_EQ(layer.points.size(), expected.points.size()) << row.name;
    // Bytes are compared because NaN differs from itself under == and -0.0 equals 0.0. The size
    // assertion above keeps memcmp within both arrays.
    EXPECT_EQ(std::memcmp(layer.points.data(), expected.points.data(),
                          expected.points.size() * sizeof(host::Point3)),
              0)
        << row.name;
    ASSERT_EQ(layer.polygons.size(), expected.polygons.size()) << row.name;
    for (size_t i = 0; i < layer.polygons.size(); ++i) {
      EXPECT_EQ(layer.polygons[i].type, expected.polygons[i].type) << row.name;
      EXPECT_EQ(layer.polygons[i].points, expected.polygons[i].points) << row.name;
    }
  }
}

}  // namespace
