// The page's text: data taken from the user's files (file names in the report, the title)
// cannot end the page's script or open a comment in it.
#include "host/app/page.h"

#include <gtest/gtest.h>

#include <string>

#include "host/app/quality.h"
#include "host/app/shapes.h"

namespace {

// Matches are case-sensitive and may overlap, because each search resumes one character past the
// last hit: "aa" is found twice in "aaa".
size_t countOf(const std::string &text, const std::string &part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(Page, NamesFromFilesStayInsideThePagesData) {
  std::string why;
  if (!app::pageAvailable(why)) GTEST_SKIP() << why;
  app::RunScene scene;
  host::Layer &skin = scene.addLayer(true, false);
  host::Shape cube = host::makeBox({0, 0, 0}, {1, 1, 1}, 1);
  for (const auto &p : cube.points) skin.addPoint(p[0], p[1], p[2]);
  for (const auto &polygon : cube.polygons) skin.addPolygon(polygon);
  // One entry per skin point, in the same order and at the same place, so the skin has not moved.
  for (const auto &p : cube.points) scene.skinBefore.push_back({p[0], p[1], p[2]});
  app::QualityReport quality;
  // The name goes in twice, in the JSON text and in the title. It is pasted into the JSON
  // unescaped, so a name with a quote or backslash would break that text.
  auto page = [&](const std::string &name) {
    app::PageInputs inputs{scene,
                           quality,
                           0.01,
                           "{\"skin\": {\"file\": \"" + name + "\"}}",
                           {},
                           "",
                           "Tautskin: " + name};
    return app::pageHtml(inputs);
  };
  const std::string plain = page("skin.obj");
  for (const char *name : {"a</script><script>alert(1)</script>.obj", "<!--<script>.obj",
                           "</SCRIPT >.obj", "&lt;b&gt;<b>.obj"}) {
    const std::string hostile = page(name);
    // Counts are compared with the plain page's because the page may hold such tags of its own.
    // Left raw in one place, the first name would add two closing script tags and one opening.
    for (const char *part : {"</script", "</SCRIPT", "<!--", "<script", "<b>"})
      EXPECT_EQ(countOf(hostile, part), countOf(plain, part)) << name << ": " << part;
  }
}

}  // namespace
