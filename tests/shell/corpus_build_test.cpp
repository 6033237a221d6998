// The whole tool over the closed bodies of the mesh corpus: a sphere skin around each body,
// pulled in with each shrink type, never ends a build with a point inside the body.
//
// Only closed bodies take part: an open, non-manifold or degenerate body bounds no solid, so
// "inside" means nothing there (and the tool promises nothing for the holes that skipped
// polygons leave). Inside is judged by the body's winding number, which is 1 inside a closed
// mesh and 0 outside whatever its shape, so concave bodies are judged as well as convex ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "support/mesh_corpus.h"
#include "support/tool_run.h"

namespace {

using corpus::Group;
using tooltest::ToolRun;

struct Ball {
  corpus::Point centre;
  double radius;
};

Ball boundingBall(const corpus::Mesh &mesh) {
  corpus::Point lo = mesh.points[0], hi = mesh.points[0];
  for (const corpus::Point &p : mesh.points)
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], p[k]);
      hi[k] = std::max(hi[k], p[k]);
    }
  Ball ball{{(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2}, 0};
  for (const corpus::Point &p : mesh.points)
    ball.radius = std::max(ball.radius, std::hypot(p[0] - ball.centre[0], p[1] - ball.centre[1],
                                                   p[2] - ball.centre[2]));
  return ball;
}

// Skin points inside the body or without a finite position. A point on the surface is not
// inside: "Normal" keeps the offset along each point's normal only, so a point whose normal
// runs in the plane of a body face slides along that face and may end on it (a skin sphere
// centred on the reflex edge of the L prism does), where the winding number is no guide.
std::string pointsInside(const corpus::Mesh &body, const host::Layer &skin, double onSurface) {
  std::string found;
  for (size_t i = 0; i < skin.points.size(); ++i) {
    const double *p = skin.points[i].pos;
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
      found += " point " + std::to_string(i) + " not finite;";
      continue;
    }
    const corpus::Point point = {p[0], p[1], p[2]};
    if (corpus::windingNumber(body, point) > 0.5) {
      double depth = corpus::distanceToSurface(body, point);
      if (depth > onSurface)
        found += " point " + std::to_string(i) + " (depth " + std::to_string(depth) + ");";
    }
  }
  return found;
}

TEST(CorpusBuild, NoSkinPointEndsABuildInsideAClosedBody) {
  for (Group group : corpus::allGroups())
    for (const corpus::Mesh &body : corpus::meshesOf(group)) {
      if (!corpus::isClosedManifold(body)) continue;
      Ball ball = boundingBall(body);
      for (int32_t type : {kMethodNormal, kMethodWrap, kMethodBelt, kMethodStick}) {
        const char *const typeNames[] = {"Normal", "Wrap", "Belt", "Stick"};
        std::string name =
            std::string(corpus::groupName(group)) + ": " + body.name + ", " + typeNames[type];
        SCOPED_TRACE(name);
        ToolRun run;
        corpus::addToLayer(*run.body, body, 0);
        corpus::addToLayer(*run.skin, host::makeQuadSphere(ball.centre, 1.5 * ball.radius, 4));
        run.setType(type);
        run.setOffset(0.05 * ball.radius);
        run.tool.setPixelSize(0.05 * ball.radius);
        const host::Layer before = *run.skin;
        run.tool.down(0, 0);
        for (int k = 1; k <= 20; ++k) {
          run.tool.move(5 * k, 0, 0.2 * k * ball.radius);
          std::string inside = pointsInside(body, *run.skin, 1e-9 * ball.radius);
          EXPECT_EQ(inside, "") << "after move " << k;
          if (!inside.empty()) break;
        }
        run.tool.done();
        EXPECT_EQ(pointsInside(body, *run.skin, 1e-9 * ball.radius), "") << "after done";
        double largestMove = 0;
        for (size_t i = 0; i < before.points.size(); ++i)
          largestMove = std::max(largestMove,
                                 std::hypot(run.skin->points[i].pos[0] - before.points[i].pos[0],
                                            run.skin->points[i].pos[1] - before.points[i].pos[1],
                                            run.skin->points[i].pos[2] - before.points[i].pos[2]));
        EXPECT_GT(largestMove, 0.1 * ball.radius) << "the skin was not pulled in";
      }
    }
}

}  // namespace
