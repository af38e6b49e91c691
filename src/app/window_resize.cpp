/*
 * Works out the rectangle a resize drag asks for from three things: the rectangle at the start of
 * the drag, the direction, and the pointer's offset, with each direction moving one or two edges.
 */
#include "app/window_resize.hpp"

#include <algorithm>

namespace kelvoran::ui {
namespace {

bool moves_west(ResizeDirection d) {
  return d == ResizeDirection::West || d == ResizeDirection::NorthWest || d == ResizeDirection::SouthWest;
}
bool moves_east(ResizeDirection d) {
  return d == ResizeDirection::East || d == ResizeDirection::NorthEast || d == ResizeDirection::SouthEast;
}
bool moves_north(ResizeDirection d) {
  return d == ResizeDirection::North || d == ResizeDirection::NorthEast || d == ResizeDirection::NorthWest;
}
bool moves_south(ResizeDirection d) {
  return d == ResizeDirection::South || d == ResizeDirection::SouthEast || d == ResizeDirection::SouthWest;
}

}  // namespace

WindowRect resized_rect(const WindowRect& s, ResizeDirection d, int dx, int dy, int min_w, int min_h) {
  WindowRect r = s;
  // Each axis is computed from the starting rectangle, not the current one, so repeated calls
  // during a drag do not add up.
  if (moves_east(d)) r.width = std::max(min_w, s.width + dx);
  if (moves_south(d)) r.height = std::max(min_h, s.height + dy);
  if (moves_west(d)) {
    r.width = std::max(min_w, s.width - dx);
    // With West, x 100, width 1200 and a minimum of 1080: dx -50 gives width 1250 and x 50. dx 300
    // clamps the width to 1080 and x to 220, so the window stops shrinking instead of sliding.
    r.x = s.x + s.width - r.width;  // the east edge stays
  }
  if (moves_north(d)) {
    r.height = std::max(min_h, s.height - dy);
    r.y = s.y + s.height - r.height;  // the south edge stays
  }
  return r;
}

}  // namespace kelvoran::ui
