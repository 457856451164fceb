// Prints the printed sheet's pose in every frame of a video. FFmpeg's
// program decodes the video (any file, or image pattern, that ffmpeg reads)
// to a stream of PPM pictures, red-green-blue with rows from the top; the
// library finds the marker in each and tracks the camera.
//   track_video VIDEO
#include <arviewer/arviewer.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: track_video VIDEO\n");
    return 2;
  }
  const std::string command = "ffmpeg -v error -i '" + std::string(argv[1]) + "' -f image2pipe -c:v ppm -";
  FILE* video = popen(command.c_str(), "r");
  if (video == nullptr) return 1;
  std::printf("arviewer %s\n", arviewer::version());
  arviewer::Detector detector;
  arviewer::Tracker tracker;
  std::vector<std::uint8_t> pixels;
  int width = 0, height = 0, maxValue = 0;
  for (long k = 0; std::fscanf(video, "P6 %d %d %d", &width, &height, &maxValue) == 3 && std::fgetc(video) != EOF;
       ++k) {
    pixels.resize(static_cast<std::size_t>(width) * height * 3);
    if (std::fread(pixels.data(), 1, pixels.size(), video) != pixels.size()) break;
    arviewer::Frame frame;  // rows from the top
    frame.data = pixels.data();
    frame.width = width;
    frame.height = height;
    frame.format = arviewer::PixelFormat::kRgb;
    const arviewer::Pose pose = tracker.step(detector.detect(frame));
    if (!pose.usable) {
      std::printf("%ld: no pose\n", k);
      continue;
    }
    const double* r = pose.sheetRotation;
    const double* t = pose.sheetTranslation;
    std::printf("%ld: t = %.2f %.2f %.2f cm, R = [%.3f %.3f %.3f; %.3f %.3f %.3f; %.3f %.3f %.3f]%s\n", k, t[0], t[1],
                t[2], r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], pose.settled ? "" : " (f not settled)");
  }
  return pclose(video) == 0 ? 0 : 1;
}
