// The directions a picture is seen from, and their names on the command line.
#pragma once

#include <string>

namespace host {

// Front: from +z, x right, y up. Side: from +x, -z right, y up. Top: from +y, x right, -z up.
// Iso: from the front-right and above (35 degrees around from the front, 25 degrees up), y up.
enum class View { Front, Side, Top, Iso };

// "front", "side", "top", "iso"; false for any other text.
bool viewFromName(const std::string &name, View &view);
const char *viewName(View view);

}  // namespace host
