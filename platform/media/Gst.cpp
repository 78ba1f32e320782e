/*
 * Initialises GStreamer and ties pipelines to the system clock.
 */
#include "platform/media/Gst.hpp"

#include <mutex>

namespace veltrin::platform::gst {

void initialise()
{
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

void useCaptureClock(GstElement* pipeline)
{
    GstClock* clock = gst_system_clock_obtain();
    g_object_set(clock, "clock-type", GST_CLOCK_TYPE_MONOTONIC, nullptr);
    gst_pipeline_use_clock(GST_PIPELINE(pipeline), clock);
    gst_object_unref(clock);
    // Without this the pipeline would choose a new base time whenever it starts playing, replacing
    // the zero set below.
    gst_element_set_start_time(pipeline, GST_CLOCK_TIME_NONE);
    gst_element_set_base_time(pipeline, 0);
}

} // namespace veltrin::platform::gst
