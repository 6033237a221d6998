// The views' names.
#include "view.h"

namespace host {
namespace {

// Both lookups walk this table, so a new View needs a row here; without one viewName returns "?"
// and viewFromName cannot produce it.
const struct {
  View view;
  const char *name;
} kViewNames[] = {
    {View::Front, "front"}, {View::Side, "side"}, {View::Top, "top"}, {View::Iso, "iso"}};

}  // namespace

bool viewFromName(const std::string &name, View &view) {
  for (const auto &entry : kViewNames)
    if (name == entry.name) {
      view = entry.view;
      return true;
    }
  return false;
}

const char *viewName(View view) {
  for (const auto &entry : kViewNames)
    if (entry.view == view) return entry.name;
  return "?";
}

}  // namespace host
