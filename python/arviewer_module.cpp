// The Python module `arviewer`: the library's detector, tracker and camera
// files over NumPy arrays.
//
// Frames: uint8 arrays H x W (grey) or H x W x 3 (format "bgr", OpenCV's, by
// default, or "rgb"), rows from the top unless rows="bottom". An array whose
// pixels lie packed within each row (any row stride, as a slice of a larger
// picture has) is read where it lies; others (a column slice with a step,
// negative strides) are copied to a contiguous array first. The detection
// runs without the interpreter lock.
//
// Points and poses come back as float64 arrays: points (8, 2) as (column,
// row) in the frame's row order, rotations (3, 3), vectors (3,). Errors: a
// frame that cannot be read raises TypeError (not uint8) or ValueError
// (shape, an unknown format or row order); a camera file that cannot be read
// or fitted raises ValueError with the library's message, naming the file.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>

#include "arviewer/arviewer.h"

namespace py = pybind11;
using namespace arviewer;

namespace {

// Turns the Python spelling into the library's row order. The match is exact and case-sensitive,
// so "Top" raises ValueError just as an empty string does. Callers evaluate it before the library
// call it feeds, so a bad value leaves a tracker or a fit untouched.
RowOrder parseRows(const std::string& rows) {
  if (rows == "top") return RowOrder::kTopFirst;
  if (rows == "bottom") return RowOrder::kBottomFirst;
  throw py::value_error("rows must be \"top\" or \"bottom\", not \"" + rows + "\"");
}

// The inverse of parseRows: its result can be passed back as a rows argument. Whatever is not
// kTopFirst reads as "bottom", so a third row order would need its own case in both functions.
const char* rowsName(RowOrder rows) { return rows == RowOrder::kTopFirst ? "top" : "bottom"; }

// An empty string is refused here, so frameOf must handle its "choose by depth" default before
// calling this.
PixelFormat parseFormat(const std::string& format) {
  if (format == "bgr") return PixelFormat::kBgr;
  if (format == "rgb") return PixelFormat::kRgb;
  if (format == "grey" || format == "gray") return PixelFormat::kGrey;
  throw py::value_error("format must be \"bgr\", \"rgb\" or \"grey\", not \"" + format + "\"");
}

// Copies rows * cols doubles, stored row after row, into a new array that Python owns, so callers
// may pass a buffer on their stack. The single index works because a new array_t is contiguous in
// C order: with 2 columns, values[5] lands at row 2, column 1.
py::array_t<double> matrix(const double* values, py::ssize_t rows, py::ssize_t cols) {
  py::array_t<double> out({rows, cols});
  double* p = out.mutable_data();
  for (py::ssize_t i = 0; i < rows * cols; ++i) p[i] = values[i];
  return out;
}

// The one-dimensional counterpart of matrix, copying for the same reason. With n = 0 it gives an
// empty array and reads nothing from values.
py::array_t<double> vector(const double* values, py::ssize_t n) {
  py::array_t<double> out(n);
  double* p = out.mutable_data();
  for (py::ssize_t i = 0; i < n; ++i) p[i] = values[i];
  return out;
}

// The frame over the array's own bytes when its pixels are packed within
// rows, over a contiguous copy (kept in *hold) otherwise.
Frame frameOf(const py::array& array, const std::string& format, const std::string& rows, py::array* hold) {
  // This compares the dtype object itself and converts nothing, so an int8 or float picture is
  // refused rather than silently cast.
  if (!array.dtype().is(py::dtype::of<std::uint8_t>())) {
    throw py::type_error("a frame is an array of uint8, not " + std::string(py::str(array.dtype())));
  }
  const py::ssize_t nd = array.ndim();
  // An H x W array counts as one byte a pixel, the same as H x W x 1. Other dimension counts also
  // get 1 here, but the next check rejects them before the depth is used.
  const py::ssize_t depth = nd == 3 ? array.shape(2) : 1;
  if (nd != 2 && !(nd == 3 && (depth == 3 || depth == 1))) {
    throw py::value_error("a frame is H x W or H x W x 3 (or x 1); this array has " + std::to_string(nd) +
                          " dimensions");
  }
  Frame frame;
  // Three channels cannot tell BGR from RGB, so without a format they are taken as BGR, and RGB
  // callers have to say so.
  frame.format = format.empty() ? (depth == 3 ? PixelFormat::kBgr : PixelFormat::kGrey) : parseFormat(format);
  // Catches a named format that contradicts the array, such as "bgr" for an H x W picture, which
  // would otherwise make the reader step three bytes over one-byte pixels.
  if (bytesPerPixel(frame.format) != depth) {
    throw py::value_error("format \"" + format + "\" needs " + std::to_string(bytesPerPixel(frame.format)) +
                          " bytes a pixel; the array has " + std::to_string(depth));
  }
  frame.rows = parseRows(rows);
  // Tests whether the bytes can be read in place: pixels adjacent, channels adjacent, rows going
  // forward without overlapping. A 640-wide BGR crop of a 1920-wide picture has strides (5760, 3,
  // 1) and passes, as 5760 >= 640 * 3. Taking every second column makes the pixel stride 6, not 3,
  // and flipping the rows makes the row stride negative; both lead to a copy.
  const bool packed = array.strides(1) == depth && (nd == 2 || array.strides(2) == 1) && array.strides(0) > 0 &&
                      array.strides(0) >= array.shape(1) * depth;
  *hold = packed ? array : py::array(py::array_t<std::uint8_t, py::array::c_style>::ensure(array));
  if (!*hold) throw py::error_already_set();
  // The pointer borrows from *hold, so the caller must keep hold alive for as long as it uses the
  // frame.
  frame.data = static_cast<const std::uint8_t*>(hold->data());
  frame.height = static_cast<int>(hold->shape(0));
  frame.width = static_cast<int>(hold->shape(1));
  // Read from hold and not from array, because a copy has its own row stride.
  frame.stride = hold->strides(0);
  return frame;
}

// Interleaves the separate x and y arrays into rows of (column, row): point 3 fills xy[6] and
// xy[7], which become row 3 of the result.
py::array_t<double> points(const Detection& d) {
  double xy[16];
  for (int i = 0; i < 8; ++i) {
    xy[2 * i] = d.x[i];
    xy[2 * i + 1] = d.y[i];
  }
  return matrix(xy, 8, 2);
}

// Lays the lens out as the usual 3 x 3 camera matrix with zero skew: fx = fy = 800, cx = 320, cy =
// 240 give [[800, 0, 320], [0, 800, 240], [0, 0, 1]]. The distortion array is as long as
// lens.coefficients says, so its length can differ between lenses.
py::dict lensDict(const Lens& lens) {
  py::dict out;
  const double camera[9] = {lens.fx, 0, lens.cx, 0, lens.fy, lens.cy, 0, 0, 1};
  out["camera_matrix"] = matrix(camera, 3, 3);
  out["distortion"] = vector(lens.k, lens.coefficients);
  out["width"] = lens.width;
  out["height"] = lens.height;
  return out;
}

}  // namespace

// Runs when the module is imported and registers the types. The name given here must match the
// built extension's file name, or Python cannot find its init function.
PYBIND11_MODULE(arviewer, m) {
  m.doc() = "Marker detection and camera tracking of the arviewer AR viewer";
  m.attr("__version__") = version();

  py::module_ mk = m.def_submodule("marker", "The printed marker's geometry, marker units (cm)");
  {
    double xy[16];
    for (int i = 0; i < 8; ++i) {
      xy[2 * i] = marker::kPointX[i];
      xy[2 * i + 1] = marker::kPointY[i];
    }
    // POINTS is a copy, so a script that writes into it does not alter the geometry the library
    // uses.
    mk.attr("POINTS") = matrix(xy, 8, 2);
    mk.attr("OUTER_SIZE") = py::make_tuple(marker::kOuterWidth, marker::kOuterHeight);
    mk.attr("INNER_SIZE") = py::make_tuple(marker::kInnerWidth, marker::kInnerHeight);
    mk.attr("INNER_CENTRE") = py::make_tuple(marker::kInnerCentreX, marker::kInnerCentreY);
  }

  // Detection.how returns this type, and pybind11 can only convert registered types. The values
  // are not exported to the module, so Python writes Find.DESIGN.
  py::enum_<Find>(m, "Find", "Where a frame's pair of outlines came from")
      .value("NONE", Find::kNone)
      .value("DESIGN", Find::kDesign)
      .value("MENDED", Find::kMended);

  // There is no constructor for Python: instances come from read_camera_file.
  py::class_<CameraFile>(m, "CameraFile", "A camera file's lens, rows from the top as in the file")
      .def_readonly("path", &CameraFile::path)
      .def_property_readonly("format",
                             [](const CameraFile& f) {
                               // The last branch takes every remaining format, so a new
                               // CameraFileFormat value would be reported as "opencv-yaml" until
                               // it gets a case here.
                               return f.format == CameraFileFormat::kOpenCvXml ? "opencv-xml"
                                      : f.format == CameraFileFormat::kRosYaml ? "ros-yaml"
                                                                                : "opencv-yaml";
                             })
      .def_property_readonly("lens", [](const CameraFile& f) { return lensDict(f.lens); },
                             "camera_matrix (3, 3), distortion (k1 k2 p1 p2 ...), width, height")
      .def(
          "fit",
          [](const CameraFile& f, int width, int height, const std::string& rows) {
            // The fitted lens goes into a local and the file stays const, so one CameraFile can be
            // fitted to several frame sizes and row orders in turn.
            Lens lens;
            std::string error;
            if (!fitLens(f, width, height, parseRows(rows), &lens, &error)) throw py::value_error(error);
            return lensDict(lens);
          },
          py::arg("width"), py::arg("height"), py::arg("rows") = "top",
          "The lens for width x height frames in the given row order");

  m.def(
      "read_camera_file",
      [](const std::string& path) {
        CameraFile file;
        std::string error;
        if (!readCameraFile(path, &file, &error)) throw py::value_error(error);
        return file;
      },
      py::arg("path"), "Reads an OpenCV (YAML, XML) or ROS camera file");

  // Also without a constructor: a script gets one from Detector.detect and can hand it to
  // Tracker.step.
  py::class_<Detection>(m, "Detection", "One frame's answer")
      .def_readonly("found", &Detection::found, "a marker is known: this frame's, or the last one found")
      .def_readonly("how", &Detection::how)
      .def_readonly("refined", &Detection::refined)
      .def_readonly("width", &Detection::width)
      .def_readonly("height", &Detection::height)
      .def_property_readonly("rows", [](const Detection& d) { return rowsName(d.rows); })
      .def_property_readonly("points", &points, "(8, 2) column, row in the frame's row order")
      .def_property_readonly("pixel_points", [](const Detection& d) {
        // Built by hand because matrix makes float64 arrays and these are integers. Each read of
        // the property makes a new array, so changes to it do not reach the Detection.
        py::array_t<int> out({8, 2});
        int* p = out.mutable_data();
        for (int i = 0; i < 8; ++i) {
          p[2 * i] = d.pixelX[i];
          p[2 * i + 1] = d.pixelY[i];
        }
        return out;
      });

  py::class_<Detector>(m, "Detector", "The viewer's marker detection")
      .def(py::init([](bool refine, bool keepUnrefined, bool secondLook, long patience, long stride,
                       std::uint32_t filters) {
             // Starts from the library's defaults and overwrites only what Python can set. The
             // argument defaults below come from the same struct, so changing one there changes it
             // here as well.
             DetectorParams p;
             p.refine = refine;
             p.keepUnrefined = keepUnrefined;
             // keep_unrefined drives three switches: boundedLevels and coveredCorner follow it,
             // even when the caller leaves it at its default.
             p.boundedLevels = keepUnrefined;
             p.coveredCorner = keepUnrefined;
             p.secondLook = secondLook;
             p.secondLookPatience = patience;
             p.secondLookStride = stride;
             p.chain.filters = filters;
             return Detector(p);
           }),
           py::arg("refine") = DetectorParams().refine, py::arg("keep_unrefined") = DetectorParams().keepUnrefined,
           py::arg("second_look") = DetectorParams().secondLook,
           py::arg("second_look_patience") = DetectorParams().secondLookPatience,
           py::arg("second_look_stride") = DetectorParams().secondLookStride, py::arg("filters") = kDefaultFilters)
      .def_property(
          "refine", [](const Detector& d) { return d.params.refine; },
          [](Detector& d, bool v) { d.params.refine = v; })
      .def_property(
          "second_look", [](const Detector& d) { return d.params.secondLook; },
          [](Detector& d, bool v) { d.params.secondLook = v; })
      .def(
          "detect",
          [](Detector& d, const py::array& array, const std::string& rows, const std::string& format,
             const CameraFile* camera) {
            // The order of these locals matters. They are destroyed in reverse, so the interpreter
            // lock is taken back before hold drops its reference to the array, which needs the
            // lock.
            py::array hold;
            const Frame frame = frameOf(array, format, rows, &hold);
            // Must come after frameOf, which touches Python objects and may raise. From here on
            // only C++ data is used; pybind11 converts the returned Detection after the lock is
            // held again.
            py::gil_scoped_release unlocked;
            return d.detect(frame, camera);
          },
          py::arg("frame"), py::arg("rows") = "top", py::arg("format") = "", py::arg("camera") = nullptr,
          "Detects the marker in a uint8 frame H x W or H x W x 3")
      .def("reset", &Detector::reset);

  // The array properties copy on each read, so writing into pose.rotation changes only that copy.
  py::class_<Pose>(m, "Pose", "The camera after a step")
      .def_readonly("usable", &Pose::usable)
      .def_readonly("settled", &Pose::settled)
      .def_readonly("outlier", &Pose::outlier)
      .def_readonly("has_camera", &Pose::hasCamera)
      .def_readonly("focal_length", &Pose::focalLength)
      .def_property_readonly("rotation", [](const Pose& p) { return matrix(p.rotation, 3, 3); })
      .def_property_readonly("translation", [](const Pose& p) { return vector(p.translation, 3); })
      .def_readonly("fy", &Pose::fy)
      .def_readonly("cx", &Pose::cx)
      .def_readonly("cy", &Pose::cy)
      .def_property_readonly("sheet_rotation", [](const Pose& p) { return matrix(p.sheetRotation, 3, 3); })
      .def_property_readonly("sheet_translation", [](const Pose& p) { return vector(p.sheetTranslation, 3); })
      .def_property_readonly("camera_centre", [](const Pose& p) { return vector(p.cameraCentre, 3); });

  py::class_<Tracker>(m, "Tracker", "The viewer's camera tracking")
      .def(py::init([](bool original, double frameRate, double knownFocalLength, double knownFieldOfView,
                       double provisionalFieldOfView) {
             // The two known_ arguments default to a literal 0.0, while the others take their
             // defaults from TrackerParams.
             TrackerParams p;
             p.original = original;
             p.frameRate = frameRate;
             p.knownFocalLength = knownFocalLength;
             p.knownFieldOfView = knownFieldOfView;
             p.provisionalFieldOfView = provisionalFieldOfView;
             return Tracker(p);
           }),
           py::arg("original") = TrackerParams().original, py::arg("frame_rate") = TrackerParams().frameRate, py::arg("known_focal_length") = 0.0, py::arg("known_field_of_view") = 0.0,
           py::arg("provisional_field_of_view") = TrackerParams().provisionalFieldOfView)
      .def(
          "load_camera_file",
          [](Tracker& t, const std::string& path) {
            std::string error;
            if (!t.loadCameraFile(path, &error)) throw py::value_error(error);
          },
          py::arg("path"))
      .def(
          "step", [](Tracker& t, const Detection& d) { return t.step(d); }, py::arg("detection"),
          "One frame from a Detection")
      .def(
          "step",
          [](Tracker& t, const py::array_t<double, py::array::c_style | py::array::forcecast>& xy, int width,
             int height, const std::string& rows) {
            // The forcecast argument accepts lists and integer arrays by converting them to
            // float64, but it does not check the shape, so that is done here.
            if (xy.ndim() != 2 || xy.shape(0) != 8 || xy.shape(1) != 2) {
              throw py::value_error("points are an (8, 2) array of column, row");
            }
            // Splits the (column, row) pairs into the separate x and y arrays that step takes, the
            // reverse of what points does.
            double x[8], y[8];
            for (int i = 0; i < 8; ++i) {
              x[i] = xy.at(i, 0);
              y[i] = xy.at(i, 1);
            }
            // The points must be in the row order named by rows; nothing here flips them.
            return t.step(x, y, width, height, parseRows(rows));
          },
          py::arg("points"), py::arg("width"), py::arg("height"), py::arg("rows") = "top",
          "One frame from (8, 2) points of one's own")
      .def("reset", &Tracker::reset);
}
