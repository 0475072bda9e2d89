// The recorder's outputs, one header per format: PNG sequences, raw frames,
// WAV sound, GIF and MP4 video. Frames come in as RGB565 rows with no gap
// (the width is the pitch); sound as interleaved signed 16-bit samples.
//
// Every writer allocates its buffers when it opens, so recording a frame
// allocates nothing, and reports a failure as one line in `error`. What they
// share (the output file, folders, pixel conversions) is in output_file.h.
#pragma once

#include <tinselby/recorder/gif_writer.h>
#include <tinselby/recorder/mp4_writer.h>
#include <tinselby/recorder/output_file.h>
#include <tinselby/recorder/png_writer.h>
#include <tinselby/recorder/raw_writer.h>
#include <tinselby/recorder/wav_writer.h>
