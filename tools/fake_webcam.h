// An emulated USB webcam for tests and for trying the viewer without a camera.
//
// libarv_fake_webcam.so is loaded with LD_PRELOAD. It answers the calls that a
// Video4Linux2 program makes on one device node (open, ioctl, mmap, munmap,
// poll, select, read, close, and stat, access and the listing of /dev for
// finding it, and the node's files in sysfs, /sys/dev/char/81:0/uevent, dev,
// name and index, through open and fopen) as a UVC webcam does, and passes
// every other call on. Its controls (VIDIOC_QUERYCTRL, VIDIOC_QUERY_EXT_CTRL,
// VIDIOC_QUERYMENU, VIDIOC_G/S_CTRL, VIDIOC_G/S/TRY_EXT_CTRLS) are
// brightness (int 0-255, default 128), white_balance_automatic (bool, 1),
// auto_exposure (menu 1 Manual Mode, 3 Aperture Priority Mode; 3),
// exposure_time_absolute (int 3-2047, 250), focus_absolute (int 0-250 in
// steps of 5, 0) and focus_automatic_continuous (bool, 1); integers are
// clamped and rounded to the step as UVC does, a menu index it lacks is
// refused, and every control is back at its default when the device is
// configured. Frames
// come from a capture source of this project (a video file, an image folder,
// the synthetic camera), are scaled to the negotiated size (nearest pixel) and
// encoded as YUYV (ITU-R BT.601 studio range) or Motion-JPEG. A frame becomes
// due every 1/rate seconds after VIDIOC_STREAMON; a due frame fills the oldest
// queued buffer, or is dropped when none is queued, as a camera does. A
// buffer's time stamp is the moment its frame fell due, on CLOCK_MONOTONIC
// (V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC), however much later the program's call
// filled it.
//
// Configuration, read from the environment at the first call that needs it:
//   ARV_FAKE_WEBCAM_SOURCE   what to play: a capture source description
//                            ("synthetic:...", "images:PATH", "video:PATH"), or a
//                            path: a folder or image file is played as images,
//                            any other file as a looping video. Unset: the
//                            library does nothing.
//   ARV_FAKE_WEBCAM_OPTIONS  comma-separated key=value items (an empty item
//                            or a key given twice is refused, as in every
//                            option list; platform/key_value_list.h):
//     device=PATH        the node (/dev/video0)
//     format=yuyv|mjpeg|both   formats offered (both: YUYV first)
//     sizes=WxH:WxH...   frame sizes offered (the source's size, 640x480,
//                        320x240 and 160x120)
//     rate=FPS           frames per second; 0 delivers a frame whenever a
//                        buffer is queued (default: the source's rate, else 30)
//     rates=R1:R2...     the frame rates offered at every size (one frame
//                        interval each, in this order); VIDIOC_S_PARM takes
//                        the one nearest the rate asked, and frames come at
//                        it (default: rate= alone, which S_PARM leaves)
//     yuyv-rates=R1:...  the same for YUYV alone, e.g. fewer frames per
//                        second than Motion-JPEG as a USB 2 webcam has
//     card=NAME, bus=BUS names answered by VIDIOC_QUERYCAP
//   faults (frame numbers count delivered frames from 0, over the process):
//     unplug-at=N        the device disappears when frame N is due: ENODEV from
//                        every call on open descriptors, POLLERR|POLLHUP from
//                        poll, the node gone from /dev
//     replug-after=S     ... and comes back S seconds later (default: never)
//     replug-sizes=WxH:...  ... offering these sizes from then on
//     eio-at=N           VIDIOC_DQBUF fails once with EIO at frame N (the
//                        buffer stays queued)
//     stall-at=N         no frame after N until the stream is stopped
//                        (VIDIOC_STREAMOFF or closing the device)
//     corrupt-at=N       frame N is damaged: a Motion-JPEG frame cut inside its
//                        headers, a YUYV frame half its length
//     busy=N             the first N opens fail with EBUSY
//     corrupt-every=N    every N-th frame (N-1, 2N-1, ...) damaged as corrupt-at
//     eio-every=N        every N-th frame lost to EIO as eio-at
//     repeat-every=N     every N-th buffer holds the frame before it again,
//                        with its sequence number (a stale buffer)
//     delay=MS           every frame's interval MS milliseconds longer (a slow
//                        camera: delay=1500 leaves gaps beyond a second)
//   stamp=1              each frame carries its number (frames delivered
//                        before it) in its top 8 rows: 32 blocks of 8 x 8
//                        pixels, highest bit first, white 1, black 0
//
// Tests reconfigure and inspect a loaded library through the C functions
// below, looked up with dlsym(RTLD_DEFAULT, ...).
#pragma once

extern "C" {

// Replaces the configuration (both texts as the environment variables above;
// a null source disables the device) and starts a new emulated device: fault
// counters from zero, plugged. Returns 0, or -1 with a message on standard
// error when the options are malformed (the device is then disabled).
typedef int (*ArvFakeWebcamConfigureFn)(const char* source, const char* options);
int arv_fake_webcam_configure(const char* source, const char* options);

struct ArvFakeWebcamStats {
  long framesDelivered;  // buffers filled
  long framesDropped;    // due frames that found no queued buffer
  long opens;            // successful opens of the node
  long streamOns;        // successful VIDIOC_STREAMON
  int plugged;           // 1 while the node exists
  int openHandles;       // descriptors of the node not yet closed
  int mappings;          // buffer mappings not yet unmapped
};
typedef void (*ArvFakeWebcamStatsFn)(ArvFakeWebcamStats* out);
void arv_fake_webcam_stats(ArvFakeWebcamStats* out);
}
