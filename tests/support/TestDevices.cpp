/*
 * Offers a test's made-up microphones and cameras to GStreamer through a device provider. plug()
 * and unplug() edit the map in one process-wide State, which the provider's probe, start and stop
 * read under the same mutex; while the provider is started they also announce each change to it.
 * Opening a device parses its source description into a new bin. install() or inPlugin() has to
 * register the provider before plug() can announce anything.
 */
#include "tests/support/TestDevices.hpp"

#include <gst/gst.h>

#include <map>
#include <mutex>

namespace veltrin::testing {

namespace {

constexpr const char* providerName = "veltrintestdevices";

// The device: a source described by the test.
struct TestGstDevice {
    GstDevice parent;
    gchar* description;
    gboolean unopenable;
    gint opened; // source elements made, atomically counted
};
struct TestGstDeviceClass {
    GstDeviceClass parent;
};

G_DEFINE_TYPE(TestGstDevice, test_gst_device, GST_TYPE_DEVICE)

GstElement* createElement(GstDevice* device, const gchar* name)
{
    auto* self = reinterpret_cast<TestGstDevice*>(device);
    // Counted before the check below, so a refused open counts too: two tries on an unopenable
    // device make opened 2.
    g_atomic_int_inc(&self->opened);
    if (self->unopenable)
        return nullptr;
    GError* error = nullptr;
    // TRUE gives the bin ghost pads for the description's unlinked pads; without them the caller
    // could not link it like a single source.
    GstElement* bin = gst_parse_bin_from_description(self->description, TRUE, &error);
    if (error)
        g_error_free(error);
    if (bin && name)
        gst_element_set_name(bin, name);
    return bin;
}

void finalizeDevice(GObject* object)
{
    g_free(reinterpret_cast<TestGstDevice*>(object)->description);
    // The parent's finalize must run too, or what GstDevice itself holds (name, caps, properties)
    // would leak.
    G_OBJECT_CLASS(test_gst_device_parent_class)->finalize(object);
}

void test_gst_device_class_init(TestGstDeviceClass* klass)
{
    GST_DEVICE_CLASS(klass)->create_element = createElement;
    G_OBJECT_CLASS(klass)->finalize = finalizeDevice;
}

void test_gst_device_init(TestGstDevice*)
{
}

// The provider.
struct TestGstProvider {
    GstDeviceProvider parent;
};
struct TestGstProviderClass {
    GstDeviceProviderClass parent;
};

G_DEFINE_TYPE(TestGstProvider, test_gst_provider, GST_TYPE_DEVICE_PROVIDER)

struct State {
    std::mutex mutex;
    std::map<int, GstDevice*> devices; // ours, each a reference
    // Only grows, so a handle is not given twice: after plugging 0 and 1 and unplugging 0, the
    // next device is 2.
    int next = 0;
    bool starts = true;
    bool started = false;
};

State& state()
{
    // Not deleted at exit, so GStreamer threads still running then find the mutex and map intact.
    static State* s = new State;
    return *s;
}

GList* probe(GstDeviceProvider*)
{
    State& s = state();
    const std::lock_guard lock(s.mutex);
    GList* list = nullptr;
    // The caller owns the list and a reference to each device in it; the map keeps its own.
    for (const auto& [handle, device] : s.devices)
        list = g_list_append(list, gst_object_ref(device));
    return list;
}

gboolean start(GstDeviceProvider* provider)
{
    State& s = state();
    const std::lock_guard lock(s.mutex);
    // A refused start leaves started false, so plug() and unplug() change only the map.
    if (!s.starts)
        return FALSE;
    s.started = true;
    for (const auto& [handle, device] : s.devices)
        gst_device_provider_device_add(provider, device);
    return TRUE;
}

void stop(GstDeviceProvider* provider)
{
    State& s = state();
    const std::lock_guard lock(s.mutex);
    s.started = false;
    for (const auto& [handle, device] : s.devices)
        gst_device_provider_device_remove(provider, device);
}

void test_gst_provider_class_init(TestGstProviderClass* klass)
{
    auto* provider = GST_DEVICE_PROVIDER_CLASS(klass);
    provider->probe = probe;
    provider->start = start;
    provider->stop = stop;
    gst_device_provider_class_set_static_metadata(
        provider, "Test devices", "Source/Audio/Video", "Devices of the test", "Veltrin");
}

void test_gst_provider_init(TestGstProvider*)
{
}

gboolean registerProvider(GstPlugin* plugin)
{
    return gst_device_provider_register(plugin, providerName, GST_RANK_PRIMARY, test_gst_provider_get_type());
}

GstDeviceProvider* provider()
{
    // GStreamer keeps one provider per factory, so this is the instance a device monitor started;
    // the caller drops the reference.
    return gst_device_provider_factory_get_by_name(providerName);
}

} // namespace

TestDevices& TestDevices::install()
{
    static TestDevices* devices = [] {
        gst_init(nullptr, nullptr);
        gst_plugin_register_static(GST_VERSION_MAJOR, GST_VERSION_MINOR, "veltrintest", "Test capture devices",
            registerProvider, "1.0", "LGPL", "veltrin", "veltrin", "https://veltrin.app");
        // The lowest rank asks for every provider, this one included. The others drop to
        // GST_RANK_NONE, which device monitors skip, keeping the machine's own devices out.
        GList* factories = gst_device_provider_factory_list_get_device_providers(GST_RANK_NONE);
        for (GList* f = factories; f; f = f->next) {
            if (g_strcmp0(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(f->data)), providerName) != 0)
                gst_plugin_feature_set_rank(GST_PLUGIN_FEATURE(f->data), GST_RANK_NONE);
        }
        gst_plugin_feature_list_free(factories);
        return new TestDevices;
    }();
    return *devices;
}

// Leaves other providers' ranks alone. A failed registration answers null and is tried again at
// the next call; after a success `plugin` is ignored.
TestDevices* TestDevices::inPlugin(GstPlugin* plugin)
{
    static TestDevices* devices = nullptr;
    if (!devices && registerProvider(plugin))
        devices = new TestDevices;
    return devices;
}

int TestDevices::plug(const TestDevice& device)
{
    GstStructure* properties = gst_structure_new_empty("properties");
    for (auto it = device.properties.begin(); it != device.properties.end(); ++it)
        gst_structure_set(
            properties, it.key().toUtf8().constData(), G_TYPE_STRING, it.value().toUtf8().constData(), nullptr);
    gst_structure_set(properties, "is-default", G_TYPE_BOOLEAN, gboolean(device.isDefault), nullptr);
    GstCaps* caps = device.caps.isEmpty() ? gst_caps_new_any() : gst_caps_from_string(device.caps.toUtf8().constData());
    const char* klass = device.kind == platform::CaptureKind::microphone ? "Audio/Source" : "Video/Source";
    auto* made = static_cast<TestGstDevice*>(g_object_new(test_gst_device_get_type(), "display-name",
        device.name.toUtf8().constData(), "caps", caps, "device-class", klass, "properties", properties, nullptr));
    gst_caps_unref(caps);
    gst_structure_free(properties);
    made->description = g_strdup(device.source.toUtf8().constData());
    made->unopenable = device.unopenable;
    // A new GstObject's reference is floating; sinking it makes it the map's own, which unplug()
    // drops.
    auto* gstDevice = GST_DEVICE(gst_object_ref_sink(made));

    State& s = state();
    const std::lock_guard lock(s.mutex);
    const int handle = s.next++;
    s.devices[handle] = gstDevice;
    // Before a start nothing is announced here: start() goes through the whole map.
    if (s.started) {
        GstDeviceProvider* p = provider();
        gst_device_provider_device_add(p, gstDevice);
        gst_object_unref(p);
    }
    return handle;
}

void TestDevices::unplug(int handle)
{
    State& s = state();
    const std::lock_guard lock(s.mutex);
    const auto found = s.devices.find(handle);
    if (found == s.devices.end())
        return;
    if (s.started) {
        GstDeviceProvider* p = provider();
        gst_device_provider_device_remove(p, found->second);
        gst_object_unref(p);
    }
    gst_object_unref(found->second);
    s.devices.erase(found);
}

void TestDevices::unplugAll()
{
    // Handles are copied out and the lock released first, because unplug() takes the same
    // non-recursive mutex and erases from the map.
    std::vector<int> handles;
    {
        State& s = state();
        const std::lock_guard lock(s.mutex);
        for (const auto& [handle, device] : s.devices)
            handles.push_back(handle);
    }
    for (const int handle : handles)
        unplug(handle);
}

int TestDevices::opened(int handle) const
{
    State& s = state();
    const std::lock_guard lock(s.mutex);
    const auto found = s.devices.find(handle);
    // An unplugged handle answers 0 like an unopened one, so the count has to be read before
    // unplug().
    return found == s.devices.end() ? 0 : g_atomic_int_get(&reinterpret_cast<TestGstDevice*>(found->second)->opened);
}

void TestDevices::setStarts(bool starts)
{
    State& s = state();
    const std::lock_guard lock(s.mutex);
    s.starts = starts;
}

TestDevice TestDevices::microphone(const QString& nodeName, const QString& name)
{
    TestDevice device;
    device.kind = platform::CaptureKind::microphone;
    device.name = name;
    device.properties = { { QStringLiteral("node.name"), nodeName } };
    // 480 samples at 48000 a second make 10 ms buffers; the capsfilter holds the source to the
    // caps announced below.
    device.source = QStringLiteral("audiotestsrc is-live=true wave=sine freq=440 samplesperbuffer=480 ! "
                                   "capsfilter caps=\"audio/x-raw,format=S16LE,rate=48000,channels=2\"");
    device.caps = QStringLiteral("audio/x-raw,format=S16LE,rate=48000,channels=2");
    return device;
}

TestDevice TestDevices::silentMicrophone(const QString& nodeName, const QString& name)
{
    TestDevice device = microphone(nodeName, name);
    // Nothing here pushes into the appsrc, so it opens yet delivers no buffers, not even zeros.
    device.source = QStringLiteral("appsrc is-live=true format=time "
                                   "caps=\"audio/x-raw,format=S16LE,rate=48000,channels=2,layout=interleaved\"");
    return device;
}

TestDevice TestDevices::camera(const QString& busInfo, const QString& card)
{
    TestDevice device;
    device.kind = platform::CaptureKind::camera;
    device.name = card;
    device.properties
        = { { QStringLiteral("api.v4l2.cap.bus_info"), busInfo }, { QStringLiteral("api.v4l2.cap.card"), card } };
    device.source = QStringLiteral("videotestsrc is-live=true pattern=ball");
    // Two sizes, each at 15 to 30 frames a second; the source has no capsfilter, so it does not
    // enforce them itself.
    device.caps = QStringLiteral("video/x-raw,format=YUY2,width=640,height=480,framerate=[15/1,30/1]; "
                                 "video/x-raw,format=YUY2,width=1280,height=720,framerate=[15/1,30/1]");
    return device;
}

} // namespace veltrin::testing
