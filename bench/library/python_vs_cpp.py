"""Detection through the Python module beside the C++ call on the same frame.

  python3 bench/library/python_vs_cpp.py BUILD   (a Release tree with ARV_BENCH=ON)

Records ten frames of the viewer's synthetic camera, takes the last as a
640 x 480 BGR array with rows from the top (as OpenCV gives it), times
Detector.detect on it with timeit and runs bench_library's
BM_DetectTopDownBgr on the same bytes; prints both per-call times (the best
of five repetitions each) and their ratio, which should stay at or below 1.1.
"""
import json
import os
import subprocess
import sys
import tempfile
import timeit

build = os.path.abspath(sys.argv[1])
sys.path.insert(0, os.path.join(build, "python"))
import numpy as np  # noqa: E402

import arviewer  # noqa: E402

with tempfile.TemporaryDirectory() as work:
    video = os.path.join(work, "x.mkv")
    raw = os.path.join(work, "frame.raw")
    subprocess.run([os.path.join(build, "app", "arviewer"), "--headless", "--source", "synthetic", "--frames", "10",
                    "--record", video], check=True, capture_output=True)
    subprocess.run(["ffmpeg", "-v", "error", "-i", video, "-vf", r"select=eq(n\,9)", "-frames:v", "1",
                    "-f", "rawvideo", "-pix_fmt", "bgr24", raw], check=True)
    frame = np.fromfile(raw, np.uint8).reshape(480, 640, 3)

    detector = arviewer.Detector()
    assert detector.detect(frame).found
    number = 300
    python = min(timeit.repeat(lambda: detector.detect(frame), number=number, repeat=5)) / number * 1e6

    out = subprocess.run([os.path.join(build, "bench", "library", "bench_library"),
                          "--benchmark_filter=BM_DetectTopDownBgr", "--benchmark_repetitions=5",
                          "--benchmark_format=json"], check=True, capture_output=True, text=True,
                         env=dict(os.environ, ARV_BENCH_FRAME=raw)).stdout
    runs = [b for b in json.loads(out)["benchmarks"] if b.get("run_type") == "iteration"]
    cpp = min(b["real_time"] for b in runs)

print("C++    Detector::detect  %8.1f us" % cpp)
print("Python Detector.detect   %8.1f us" % python)
print("ratio                    %8.3f" % (python / cpp))
sys.exit(0 if python / cpp <= 1.1 else 1)
