#pragma once
// GStreamer helpers shared by this layer's sources. Only this layer's .cpp
// files (and its tests) include this header: GStreamer stays out of every
// public header.

#include <gst/gst.h>

#include <memory>

namespace veltrin::platform::gst {

// Initialises GStreamer once per process; any thread.
void initialise();

// Puts `pipeline` on the one capture clock: the system clock in monotonic
// mode with base time 0 and no start time, so every buffer's timestamp is its
// capture time on CLOCK_MONOTONIC, for the camera and the microphone alike.
// No element of the pipeline provides the clock.
void useCaptureClock(GstElement* pipeline);

struct Unref {
    void operator()(gpointer object) const { gst_object_unref(object); }
};
template <class T> using Object = std::unique_ptr<T, Unref>;

struct CapsUnref {
    void operator()(GstCaps* caps) const { gst_caps_unref(caps); }
};
using Caps = std::unique_ptr<GstCaps, CapsUnref>;

struct StructureFree {
    void operator()(GstStructure* structure) const { gst_structure_free(structure); }
};
using Structure = std::unique_ptr<GstStructure, StructureFree>;

} // namespace veltrin::platform::gst
