// The 3D model drawn in the marker's frame of reference.
//
// loadViewerModel() runs once at start-up with OpenGL current and leaves the
// model's root in state.model, or null when there is no model; the viewer then
// runs without one. The model is the file the --model option names
// (loadModelFile: a .3ds file with textures from its folder, or any format
// the Open Asset Import Library reads), none for "none", and by default
// "helicoptero/helicoptero.3ds" with textures from "helicoptero", looked up
// in the current directory and then beside the program (viewerModelPath).
// state.modelScale is the --model-scale factor, or for fit the one that makes
// the model's largest horizontal extent the marker's long side; by default
// 0.07 (the design's scale) for a 3D Studio file and fit for the others. A
// .3ds model that cannot be loaded prints the loader's two messages and the
// viewer runs on without it; another model that cannot be loaded prints the
// loader's one line and loadViewerModel answers false (the run ends with
// status 1). True otherwise.
//
// drawModel() is called by drawTrackedOverlays() with the camera's projection
// and modelview loaded: light 0 dim and bluish at the eye, the model scaled
// by state.modelScale and turned -90 degrees about x (the file's y up, as the
// 3D Studio reader turns it, stands on the marker), depth-tested. It skips the traversal when there is no model; the
// enable and lighting state and the modelview are left as they were.
#pragma once

#include <string>

#include "app/frame/viewer_state.h"
#include "app/options.h"

namespace viewer {

constexpr char kModelNone[] = "none";
constexpr char kModelName[] = "Helicoptero";
constexpr char kDefaultModel[] = "helicoptero/helicoptero.3ds";

// The default model's path: the first of
//   helicoptero/helicoptero.3ds                           (current directory)
//   <programDir>/../assets/helicoptero/helicoptero.3ds    (the build tree)
//   <programDir>/../share/arviewer/helicoptero/helicoptero.3ds (installed)
// that is a readable file, else the first one. programDir empty: the
// current directory only.
std::string viewerModelPath(const std::string& programDir);

// The folder of the running program ("" when it cannot be found).
std::string programDirectory();

// The folder part of a path, "." when it has none.
std::string textureDirectoryOf(const std::string& modelPath);

// The design's scale: the default for a 3D Studio file (isModel3ds).
constexpr float kDesignModelScale = 0.07f;

// modelOption: "" for the default model, "none", or a model file's path.
bool loadViewerModel(ViewerState& state, const std::string& modelOption = "", const ModelScale& scale = {});
void drawModel(ViewerState& state);

}  // namespace viewer
