// Every module file in every host family the stand-in host plays: which activate, with which
// tool interface and panel service, which refuse and with which answers; the Japanese panel
// as each family reads it; and drags whose results must equal the 9.x module's in the 9.x
// family bit for bit, with the tail bytes of the host's records left alone throughout.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/app/shapes.h"
#include "host/plugin/layers.h"
#include "host/plugin/module_loader.h"
#include "host/plugin/services.h"
#include "host/plugin/tool_session.h"
#include "support/mesh_corpus.h"
#include "support/program_run.h"

namespace {

using host::HostFamily;

// The module files: the Linux ones the tests load with the system's loader, the macOS
// bundles through the host's Mach-O loader (absent without the cross tools).
struct Deliverable {
  const char *name;
  std::string path;
  int builtFor;  // 9 or 2015
};
const Deliverable kDeliverables[] = {
    {"Linux 9.x", TAUTSKIN_MODULE_FILE, 9},
    {"Linux 2015", TAUTSKIN_MODULE_2015_FILE, 2015},
    {"macOS 9.x", TAUTSKIN_MACOS_BUNDLE, 9},
    {"macOS 2015", TAUTSKIN_MACOS_BUNDLE_2015, 2015},
};

enum Labels { kRefused, kShiftJis, kUtf8, kUnreadable };

// One module build in one host family: the activation answers in call order, the panel
// service that answered and how the Japanese panel reads.
struct Case {
  int builtFor;
  HostFamily family;
  bool older;
  std::vector<host::ActivationAnswer> answers;
  const char *service;  // answered at the successful activation; "" when refused
  Labels labels;
};

const Case kCases[] = {
    // The 9.x module: interface 4 and "LWXPanel" only.
    {9, HostFamily::k9x, true, {{4, 0}}, "LWXPanel", kShiftJis},
    {9, HostFamily::k9x, false, {{4, 0}}, "LWXPanel", kShiftJis},
    {9, HostFamily::k2015, true, {{4, 0}}, "LWXPanel", kShiftJis},
    {9, HostFamily::k2015, false, {{4, 2}}, "", kRefused},
    {9, HostFamily::k2018, true, {{6, 1}, {4, 0}}, "LWXPanel", kShiftJis},
    {9, HostFamily::k2018, false, {{6, 1}}, "", kRefused},
    // Activates through the older names, but a 2020 host reads its Shift-JIS as UTF-8.
    {9, HostFamily::k2020, true, {{7, 1}, {6, 1}, {4, 0}}, "LWXPanel", kUnreadable},
    {9, HostFamily::k2020, false, {{7, 1}}, "", kRefused},
    // The module for 2015 and later: its own interface and service in every family.
    {2015, HostFamily::k9x, true, {{4, 0}}, "LWXPanel", kShiftJis},
    {2015, HostFamily::k9x, false, {{4, 0}}, "LWXPanel", kShiftJis},
    {2015, HostFamily::k2015, true, {{4, 0}}, "LWXPanel 2", kShiftJis},
    {2015, HostFamily::k2015, false, {{4, 0}}, "LWXPanel 2", kShiftJis},
    {2015, HostFamily::k2018, true, {{6, 0}}, "LWXPanel 2", kShiftJis},
    {2015, HostFamily::k2018, false, {{6, 0}}, "LWXPanel 2", kShiftJis},
    {2015, HostFamily::k2020, true, {{7, 0}}, "LWXPanel 3", kUtf8},
    {2015, HostFamily::k2020, false, {{7, 0}}, "LWXPanel 3", kUtf8},
};

std::string caseName(const Deliverable &d, const Case &c) {
  return std::string(d.name) + " in a " + host::familyFacts(c.family).name + " host" +
         (c.older ? "" : " without the older interfaces");
}

std::string answersText(const std::vector<host::ActivationAnswer> &answers) {
  std::string text;
  for (const host::ActivationAnswer &a : answers)
    text += std::to_string(a.version) + ":" + std::to_string(a.result) + " ";
  return text;
}

// A module file loaded for one test and closed again, so that every case starts from a
// freshly loaded module.
struct Loaded {
  host::LoadedModule module;
  bool ok = false;
  explicit Loaded(const std::string &path) {
    std::string error;
    ok = host::loadModule(path, module, error);
    EXPECT_TRUE(ok) << error;
  }
  ~Loaded() { host::unloadModule(module); }
};

void playFamily(HostFamily family, bool older, int32_t language) {
  host::resetServices();
  host::serviceSettings().family = family;
  host::serviceSettings().olderInterfaces = older;
  host::serviceSettings().language = language;
}

// The Type control's label and choices in Shift-JIS and in UTF-8.
const char kTypeShiftJis[] = "\x8e\xfb\x8f\x6b\x83\x5e\x83\x43\x83\x76";
const char kTypeUtf8[] = "収縮タイプ";
const std::vector<std::string> kChoicesUtf8 = {"法線移動", "包む", "巻く", "貼る"};
const std::vector<std::string> kChoicesShiftJis = {
    "\x96\x40\x90\xfc\x88\xda\x93\xae", "\x95\xef\x82\xde", "\x8a\xaa\x82\xad", "\x93\x5c\x82\xe9"};

TEST(HostFamilies, WhichModuleActivatesInWhichFamilyAndHowItsPanelReads) {
  for (const Deliverable &d : kDeliverables) {
    if (d.path.empty()) continue;  // no macOS bundles in this build
    for (const Case &c : kCases) {
      if (c.builtFor != d.builtFor) continue;
      const std::string name = caseName(d, c);
      playFamily(c.family, c.older, LANGID_JAPANESE);
      Loaded loaded(d.path);
      ASSERT_TRUE(loaded.ok) << name;
      host::ToolSession tool;
      std::string error;
      const bool activated = tool.activate(loaded.module, error);
      EXPECT_EQ(answersText(tool.activationAnswers()), answersText(c.answers)) << name;
      EXPECT_EQ(activated, c.labels != kRefused) << name << ": " << error;
      EXPECT_EQ(tool.recordOverrun(), "") << name;
      if (!activated) continue;
      EXPECT_EQ(host::recordedPanel().panelServiceAnswered, c.service) << name;
      // The 2015 build asks for "LWXPanel 3", "LWXPanel 2", "LWXPanel" until one answers.
      std::vector<std::string> asked, expected;
      for (const std::string &service : host::recordedPanel().servicesAsked)
        if (service.rfind("LWXPanel", 0) == 0) asked.push_back(service);
      for (const char *service : {"LWXPanel 3", "LWXPanel 2", "LWXPanel"}) {
        if (c.builtFor == 2015 || std::string(service) == "LWXPanel") expected.push_back(service);
        if (service == std::string(c.service)) break;
      }
      EXPECT_EQ(asked, expected) << name;

      const bool opened = tool.openPanel(error);
      EXPECT_EQ(opened, c.labels != kUnreadable) << name << ": " << error;
      if (!opened) {
        EXPECT_NE(error.find("is not UTF-8"), std::string::npos) << name << ": " << error;
        continue;
      }
      const host::RecordedPanel &panel = host::recordedPanel();
      ASSERT_EQ(panel.controls.size(), 3u) << name;
      const host::RecordedControl &type = panel.controls[1];
      EXPECT_EQ(type.label, c.labels == kUtf8 ? kTypeUtf8 : kTypeShiftJis) << name;
      EXPECT_EQ(type.text, kTypeUtf8) << name;
      EXPECT_EQ(panel.choicesOf(0x8002), c.labels == kUtf8 ? kChoicesUtf8 : kChoicesShiftJis)
          << name;
      EXPECT_EQ(panel.choiceTextsOf(0x8002), kChoicesUtf8) << name;
      tool.end();
    }
  }
}

// Skin positions after a drag, as their bits.
using Positions = std::vector<std::array<double, 3>>;

struct DragScene {
  host::Scene scene;
  host::Layer *skin;
  DragScene() {
    skin = &scene.addLayer(true, false);
    host::Layer &body = scene.addLayer(false, true);
    corpus::addToLayer(*skin, host::makeQuadSphere({0, 0, 0}, 1.0, 4));
    corpus::addToLayer(body, host::makeBox({-0.5, -0.4, -0.45}, {0.5, 0.4, 0.45}, 2));
  }
};

// One drag of the given shrink type with a freshly loaded module, in English; answers false
// when the module does not activate or show its panel there.
bool drag(const std::string &path, HostFamily family, int32_t type, Positions &out,
          std::string &name) {
  playFamily(family, true, LANGID_USENGLISH);
  Loaded loaded(path);
  if (!loaded.ok) return false;
  DragScene scene;
  std::vector<std::unique_ptr<host::MeshEditSession>> edits;
  host::ToolSession tool;
  std::string error;
  if (!tool.activate(loaded.module, error) || !tool.openPanel(error)) return false;
  tool.setEditProvider([&] {
    edits.push_back(std::make_unique<host::MeshEditSession>(scene.scene));
    return edits.back()->op();
  });
  double offset = 0.02;
  EXPECT_TRUE(tool.setValue(0x8002, &type)) << name;
  EXPECT_TRUE(tool.setValue(0x8003, &offset)) << name;
  tool.setPixelSize(0.004);
  tool.down(0, 0);
  for (int k = 1; k <= 12; ++k) tool.move(3 * k, 0, 3 * k * 0.004);
  tool.up(36, 0);
  tool.end();
  EXPECT_GT(tool.buildCount(), 0) << name;
  EXPECT_EQ(tool.recordOverrun(), "") << name << " after the drag";
  out.clear();
  for (const host::Point &p : scene.skin->points) out.push_back({p.pos[0], p.pos[1], p.pos[2]});
  return true;
}

TEST(HostFamilies, DragsGiveThe9xModulesResultsBitForBit) {
  const HostFamily families[] = {HostFamily::k9x, HostFamily::k2015, HostFamily::k2018,
                                 HostFamily::k2020};
  for (int32_t type : {0, 1}) {
    std::string refName = "the reference";
    Positions reference;
    ASSERT_TRUE(drag(TAUTSKIN_MODULE_FILE, HostFamily::k9x, type, reference, refName));
    DragScene before;
    size_t moved = 0;
    for (size_t i = 0; i < reference.size(); ++i)
      moved += std::memcmp(&reference[i], before.skin->points[i].pos, sizeof reference[i]) != 0;
    ASSERT_GT(moved, reference.size() / 2) << "the reference drag moved too few points";
    for (const Deliverable &d : kDeliverables) {
      if (d.path.empty()) continue;
      for (HostFamily family : families) {
        std::string name = std::string(d.name) + " in a " + host::familyFacts(family).name +
                           " host, type " + std::to_string(type);
        Positions result;
        ASSERT_TRUE(drag(d.path, family, type, result, name)) << name << " did not activate";
        ASSERT_EQ(result.size(), reference.size()) << name;
        size_t differing = 0;
        for (size_t i = 0; i < result.size(); ++i)
          differing += std::memcmp(&result[i], &reference[i], sizeof result[i]) != 0;
        EXPECT_EQ(differing, 0u) << name << ": points that differ from the reference";
      }
    }
  }
}

// The program's --host-family and --host-older: what a user sees of each family.
TEST(HostFamilies, TheProgramPlaysTheFamilyItIsGiven) {
  struct Row {
    const char *name;
    std::string module;
    std::vector<std::string> options;
    int status;
    const char *said;  // part of stdout (status 0) or of stderr
  };
  const Row rows[] = {
      {"the 2015 build's Japanese panel in a 2020 host",
       TAUTSKIN_MODULE_2015_FILE,
       {"--host-family", "2020", "--lang", "ja"},
       0,
       "収縮タイプ: 巻く, オフセット値: 0.05"},
      {"the 2015 build's Japanese panel in a 2018 host",
       TAUTSKIN_MODULE_2015_FILE,
       {"--host-family", "2018", "--lang", "ja"},
       0,
       "収縮タイプ: 巻く, オフセット値: 0.05"},
      {"the 9.x build in a 2020 host without the older interfaces",
       TAUTSKIN_MODULE_FILE,
       {"--host-family", "2020", "--host-older", "no"},
       4,
       "the tool refused activation (interface 7: code 1)"},
      {"the 9.x build's Japanese panel in a 2020 host",
       TAUTSKIN_MODULE_FILE,
       {"--host-family", "2020", "--lang", "ja"},
       4,
       "the label of 0x8001 \"\\x83o\\x81[\\x83W\\x83\\x87\\x83\\x93\" is not UTF-8"},
      {"a family the host does not play",
       TAUTSKIN_MODULE_FILE,
       {"--host-family", "2021"},
       2,
       "--host-family: expects 9, 2015, 2018 or 2020, got \"2021\""},
  };
  for (const Row &row : rows) {
    host_test::TempDir dir;
    std::vector<std::string> args = {
        "--module", row.module,
        "--skin",   std::string(TAUTSKIN_TEST_DATA) + "/skin_sphere.obj",
        "--body",   std::string(TAUTSKIN_TEST_DATA) + "/body_box.obj",
        "--type",   "belt",
        "--offset", "0.05",
        "--steps",  "2"};
    args.insert(args.end(), row.options.begin(), row.options.end());
    programtest::ProgramRun run = programtest::runProgram(dir, args);
    EXPECT_EQ(run.status, row.status) << row.name << "\n" << run.err;
    const std::string &text = row.status == 0 ? run.out : run.err;
    EXPECT_NE(text.find(row.said), std::string::npos) << row.name << "\n" << text;
  }
}

}  // namespace
