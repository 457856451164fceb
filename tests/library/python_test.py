"""The Python module arviewer: detection, tracking and camera files, and a
recorded video tracked to the viewer's own poses, digit for digit.

The viewer (ARV_VIEWER) records its synthetic camera to a lossless video and
replays it headless with a track log; ffmpeg decodes the same video to the
same bytes for the module.
"""
import csv
import os
import subprocess
import tempfile
import unittest

import numpy as np

import arviewer

W, H, FRAMES = 640, 480, 30
POSE = ["f"] + ["r%d" % i for i in range(9)] + ["t0", "t1", "t2"]

CAMERA_YAML = """%YAML:1.0
---
image_width: 640
image_height: 480
camera_matrix: !!opencv-matrix
   rows: 3
   cols: 3
   dt: d
   data: [ 702.5, 0., 321.25, 0., 699.75, 238.5, 0., 0., 1. ]
distortion_coefficients: !!opencv-matrix
   rows: 1
   cols: 5
   dt: d
   data: [ -0.02, 0.001, 0.0005, -0.0003, 0. ]
"""


def run(*args):
    done = subprocess.run(args, capture_output=True, text=True)
    if done.returncode != 0:
        raise AssertionError("%s failed: %s" % (" ".join(args), done.stderr))


def read_log(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


def formatted(values):
    return ",".join("%.10g" % v for v in values)


class Video(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory(prefix="arviewer-python-")
        d = cls.dir.name
        viewer = os.environ["ARV_VIEWER"]
        cls.video = os.path.join(d, "x.mkv")
        cls.camera = os.path.join(d, "camera.yaml")
        with open(cls.camera, "w") as f:
            f.write(CAMERA_YAML)
        run(viewer, "--headless", "--source", "synthetic", "--frames", str(FRAMES), "--record", cls.video)
        run(viewer, "--headless", "--source", "video:" + cls.video, "--track-log", os.path.join(d, "default.csv"))
        run(viewer, "--headless", "--tracking", "design", "--source", "video:" + cls.video, "--track-log",
            os.path.join(d, "plain.csv"))
        run(viewer, "--headless", "--tracking", "design", "--source", "video:" + cls.video, "--subpixel",
            "--camera", cls.camera, "--track-log", os.path.join(d, "camera.csv"))
        cls.default = read_log(os.path.join(d, "default.csv"))
        cls.plain = read_log(os.path.join(d, "plain.csv"))
        cls.withCamera = read_log(os.path.join(d, "camera.csv"))
        raw = subprocess.run(["ffmpeg", "-v", "error", "-i", cls.video, "-f", "rawvideo", "-pix_fmt", "bgr24", "-"],
                             capture_output=True, check=True).stdout
        cls.frames = np.frombuffer(raw, np.uint8).reshape(-1, H, W, 3)

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def assertPosesAre(self, log, detector, tracker, frame_of, rows):
        self.assertEqual(len(self.frames), len(log))
        poses = 0
        for k, frame in enumerate(self.frames):
            pose = tracker.step(detector.detect(frame_of(frame), rows=rows, camera=self.file))
            row = log[k]
            if pose.settled and pose.has_camera:
                poses += 1
                mine = formatted([pose.focal_length] + list(pose.rotation.ravel()) + list(pose.translation))
                self.assertEqual(mine, ",".join(row[c] for c in POSE), "frame %d" % k)
                if rows == "bottom":
                    self.assertEqual(formatted([pose.fy, pose.cx, pose.cy]),
                                     ",".join(row[c] for c in ["fy", "cx", "cy"]), "frame %d" % k)
            else:
                self.assertEqual(row["f"], "", "frame %d: the viewer has a pose" % k)
        self.assertGreater(poses, FRAMES // 2)

    def test_tracks_the_video_to_the_viewers_default_poses(self):
        # The default chain logs its pose from the first frame, settled or not.
        self.assertEqual(len(self.frames), len(self.default))
        detector, tracker = arviewer.Detector(), arviewer.Tracker()
        poses = 0
        for k, frame in enumerate(self.frames):
            pose = tracker.step(detector.detect(frame))
            row = self.default[k]
            if pose.usable:
                poses += 1
                mine = formatted([pose.focal_length] + list(pose.rotation.ravel()) + list(pose.translation))
                self.assertEqual(mine, ",".join(row[c] for c in POSE), "frame %d" % k)
                self.assertEqual(row["settled"], "1" if pose.settled else "0", "frame %d" % k)
            else:
                self.assertEqual(row["f"], "", "frame %d: the viewer has a pose" % k)
        self.assertEqual(poses, FRAMES)

    def test_tracks_the_video_to_the_original_chains_poses(self):
        self.file = None
        self.assertPosesAre(self.plain, arviewer.Detector(refine=False, keep_unrefined=False),
                            arviewer.Tracker(original=True), lambda f: f, "top")

    def test_refined_through_a_camera_file_bottom_up_to_the_viewers_poses(self):
        # The viewer's rows: a flipped view, which the module copies.
        self.file = arviewer.read_camera_file(self.camera)
        tracker = arviewer.Tracker(original=True)
        tracker.load_camera_file(self.camera)
        self.assertPosesAre(self.withCamera, arviewer.Detector(refine=True, keep_unrefined=False), tracker,
                            np.flipud, "bottom")

    def test_points_are_the_track_logs_in_the_frames_rows(self):
        detector = arviewer.Detector(refine=False)
        for k, frame in enumerate(self.frames[:5]):
            d = detector.detect(frame)
            self.assertTrue(d.found)
            self.assertEqual(d.how, arviewer.Find.DESIGN)
            self.assertFalse(d.refined)
            self.assertEqual((d.width, d.height, d.rows), (W, H, "top"))
            row = self.plain[k]
            log = np.array([[float(row["p%dx" % i]), H - 1 - float(row["p%dy" % i])] for i in range(8)])
            np.testing.assert_array_equal(d.points, log)
            np.testing.assert_array_equal(d.pixel_points, log.astype(np.int32))

    def test_every_layout_of_a_frame_gives_the_same_points(self):
        frame = self.frames[7]
        padded = np.zeros((H, W + 24, 3), np.uint8)
        padded[:, :W] = frame
        grey = np.ascontiguousarray(frame[:, :, 1])
        grey_padded = np.zeros((H, W + 5), np.uint8)
        grey_padded[:, :W] = grey
        layouts = {
            "bgr": (frame, {}),
            "bgr padded rows": (padded[:, :W], {}),
            "rgb": (np.ascontiguousarray(frame[:, :, ::-1]), {"format": "rgb"}),
            "rgb view": (frame[:, :, ::-1], {"format": "rgb"}),
            "bgr bottom up": (np.ascontiguousarray(frame[::-1]), {"rows": "bottom"}),
        }
        greys = {
            "grey": (grey, {}),
            "grey padded rows": (grey_padded[:, :W], {}),
            "grey x 1": (grey[:, :, None], {}),
            "grey bottom up": (grey[::-1], {"rows": "bottom"}),
        }
        for group in (layouts, greys):
            answers = {}
            for name, (array, options) in group.items():
                d = arviewer.Detector(refine=True).detect(array, **options)
                self.assertTrue(d.found, name)
                points = d.points.copy()
                if options.get("rows") == "bottom":
                    points[:, 1] = H - 1 - points[:, 1]
                answers[name] = points
            first = next(iter(answers.values()))
            for name, points in answers.items():
                np.testing.assert_allclose(points, first, rtol=0, atol=1e-9, err_msg=name)

    def test_frames_that_cannot_be_read_are_refused(self):
        detector = arviewer.Detector()
        frame = self.frames[0]
        with self.assertRaises(TypeError):
            detector.detect(frame.astype(np.float32))
        with self.assertRaises(ValueError):
            detector.detect(np.zeros((H, W, 4), np.uint8))
        with self.assertRaises(ValueError):
            detector.detect(frame, format="grey")
        with self.assertRaises(ValueError):
            detector.detect(frame, format="yuv")
        with self.assertRaises(ValueError):
            detector.detect(frame, rows="left")


class CameraFiles(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="arviewer-python-")
        self.path = os.path.join(self.dir.name, "camera.yaml")
        with open(self.path, "w") as f:
            f.write(CAMERA_YAML)

    def tearDown(self):
        self.dir.cleanup()

    def test_a_camera_file_reads_and_fits(self):
        f = arviewer.read_camera_file(self.path)
        self.assertEqual(f.path, self.path)
        self.assertEqual(f.format, "opencv-yaml")
        np.testing.assert_array_equal(f.lens["camera_matrix"], [[702.5, 0, 321.25], [0, 699.75, 238.5], [0, 0, 1]])
        np.testing.assert_array_equal(f.lens["distortion"], [-0.02, 0.001, 0.0005, -0.0003, 0])
        self.assertEqual((f.lens["width"], f.lens["height"]), (640, 480))
        half = f.fit(320, 240)
        self.assertEqual(half["camera_matrix"][0, 0], 351.25)
        self.assertEqual(half["camera_matrix"][1, 2], 0.5 * (238.5 + 0.5) - 0.5)
        bottom = f.fit(320, 240, rows="bottom")
        self.assertEqual(bottom["camera_matrix"][1, 2], 239 - half["camera_matrix"][1, 2])
        self.assertEqual(bottom["distortion"][2], -0.0005)
        with self.assertRaisesRegex(ValueError, "camera.yaml"):
            f.fit(320, 200)

    def test_a_file_that_cannot_be_read_is_named(self):
        missing = os.path.join(self.dir.name, "none.yaml")
        with self.assertRaisesRegex(ValueError, "none.yaml"):
            arviewer.read_camera_file(missing)
        with self.assertRaisesRegex(ValueError, "none.yaml"):
            arviewer.Tracker().load_camera_file(missing)


class Tracking(unittest.TestCase):
    def test_points_of_ones_own_track_in_either_row_order(self):
        # The marker face on at 100 units, f = 500: its points straight from
        # the pinhole, with a turn so that the views differ.
        top, bottom = arviewer.Tracker(known_focal_length=500), arviewer.Tracker(known_focal_length=500)
        for k in range(5):
            a = np.radians(20 + 5 * k)
            X, Y = arviewer.marker.POINTS[:, 0], arviewer.marker.POINTS[:, 1]
            z = 100 + np.sin(a) * X
            u = W / 2 + 500 * np.cos(a) * X / z
            v = H / 2 - 500 * Y / z
            p = top.step(np.stack([u, v], 1), W, H)
            q = bottom.step(np.stack([u, H - 1 - v], 1), W, H, rows="bottom")
            self.assertTrue(p.usable)
            np.testing.assert_allclose(p.sheet_translation, q.sheet_translation, rtol=1e-9)
            self.assertEqual(p.rotation.shape, (3, 3))
        self.assertAlmostEqual(p.sheet_translation[2], 100, delta=2)
        self.assertAlmostEqual(p.camera_centre[2] ** 2 + p.camera_centre[0] ** 2, 100 ** 2, delta=400)
        with self.assertRaises(ValueError):
            top.step(np.zeros((4, 2)), W, H)

    def test_the_module_says_its_version_and_geometry(self):
        self.assertRegex(arviewer.__version__, r"^\d+\.\d+\.\d+$")
        self.assertEqual(arviewer.marker.POINTS.shape, (8, 2))
        self.assertEqual(tuple(arviewer.marker.POINTS[0]), (-12.5, 7.5))
        self.assertEqual(arviewer.marker.OUTER_SIZE, (25.0, 15.0))


if __name__ == "__main__":
    unittest.main()
