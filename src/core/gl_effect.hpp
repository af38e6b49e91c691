// GL state that the drawing layer keeps in the application object (the two
// shader effects): made by the drawing code, released by the exit hook while
// the GL context still exists.
#pragma once

namespace kelvoran {

class GlEffect {
 public:
  virtual ~GlEffect() = default;
  // Deletes the effect's GL objects; needs its GL context current. UI thread only.
  virtual void release_gl() = 0;
};

}  // namespace kelvoran
