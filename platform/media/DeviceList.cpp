/*
 * Lists microphones and cameras by asking GStreamer's device providers, and tells the program when
 * they change. list() looks up the providers on its first call, starts those of the wanted kind
 * that are not yet running, and turns each matching device into a plain description that keeps the
 * GStreamer device as its handle. Once started, a provider stays started, and its bus messages
 * lead from whichever thread posts them to the main queue, where `changed` is emitted. The
 * provider state is shared, so a notice still on its way finds either live state or nothing.
 */
#include "platform/media/DeviceList.hpp"

#include "platform/concurrency/MainQueue.hpp"
#include "platform/media/Gst.hpp"

#include <QPointer>

#include <mutex>
#include <optional>
#include <vector>

namespace veltrin::platform {

// Both ends count. A fixed rate is stored as a range with equal ends, so 30/1 offers 30 while
// 30000/1001 (about 29.97) does not; a format without listed rates offers none.
bool CaptureFormat::offers(double rate) const
{
    for (const RateRange& range : rates) {
        if (range.minimum <= rate && rate <= range.maximum)
            return true;
    }
    return false;
}

namespace {

constexpr const char* audioClass = "Audio/Source";
constexpr const char* videoClass = "Video/Source";

// Empty when there are no properties, the key is missing or its value is not a string, so callers
// need to test only for emptiness.
QString text(const GstStructure* properties, const char* key)
{
    if (!properties)
        return {};
    const gchar* value = gst_structure_get_string(properties, key);
    return value ? QString::fromUtf8(value) : QString();
}

double rate(const GValue* fraction)
{
    return double(gst_value_get_fraction_numerator(fraction)) / double(gst_value_get_fraction_denominator(fraction));
}

// A single fraction becomes a range with equal ends, and a list is walked recursively: { 15/1,
// 30/1 } gives 15 to 15 and 30 to 30. A missing value or one of another type gives no rates.
QList<CaptureFormat::RateRange> ratesOf(const GValue* value)
{
    if (!value)
        return {};
    if (GST_VALUE_HOLDS_FRACTION(value))
        return { { rate(value), rate(value) } };
    if (GST_VALUE_HOLDS_FRACTION_RANGE(value))
        return { { rate(gst_value_get_fraction_range_min(value)), rate(gst_value_get_fraction_range_max(value)) } };
    QList<CaptureFormat::RateRange> rates;
    if (GST_VALUE_HOLDS_LIST(value)) {
        for (guint i = 0; i < gst_value_list_get_size(value); ++i)
            rates += ratesOf(gst_value_list_get_value(value, i));
    }
    return rates;
}

// One format per structure with fixed dimensions; structures with ranges of
// sizes or several pixel formats are listed once per pixel format.
QList<CaptureFormat> formatsOf(GstCaps* caps)
{
    QList<CaptureFormat> formats;
    if (!caps)
        return formats;
    for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
        const GstStructure* s = gst_caps_get_structure(caps, i);
        CaptureFormat format;
        if (gst_structure_has_name(s, "image/jpeg"))
            format.encoding = CaptureFormat::Encoding::jpeg;
        else if (!gst_structure_has_name(s, "video/x-raw"))
            continue;
        // gst_structure_get_int fails on a range or a list, so only structures with one fixed
        // width and height get past this point.
        if (!gst_structure_get_int(s, "width", &format.width) || !gst_structure_get_int(s, "height", &format.height))
            continue;
        format.rates = ratesOf(gst_structure_get_value(s, "framerate"));
        QStringList pixelFormats;
        if (const GValue* pixel = gst_structure_get_value(s, "format")) {
            if (G_VALUE_HOLDS_STRING(pixel)) {
                pixelFormats += QString::fromUtf8(g_value_get_string(pixel));
            } else if (GST_VALUE_HOLDS_LIST(pixel)) {
                for (guint k = 0; k < gst_value_list_get_size(pixel); ++k) {
                    const GValue* one = gst_value_list_get_value(pixel, k);
                    if (G_VALUE_HOLDS_STRING(one))
                        pixelFormats += QString::fromUtf8(g_value_get_string(one));
                }
            }
        }
        // One empty entry keeps a structure that names no pixel format, as JPEG ones may, from
        // vanishing in the loop below.
        if (pixelFormats.isEmpty())
            pixelFormats += QString();
        for (const QString& pixelFormat : pixelFormats) {
            format.pixelFormat = pixelFormat;
            formats += format;
        }
    }
    return formats;
}

// A microphone's stable name: the sound server's source name.
QString microphoneId(GstDevice* device, const GstStructure* properties)
{
    // g_object_get warns about a property the class lacks, and not every provider's devices have
    // this one, so it is looked up first. A null name becomes an empty string and falls through to
    // the properties.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(device), "internal-name")) {
        gchar* name = nullptr;
        g_object_get(device, "internal-name", &name, nullptr);
        const QString id = QString::fromUtf8(name);
        g_free(name);
        if (!id.isEmpty())
            return id;
    }
    for (const char* key : { "node.name", "device.name" }) {
        if (const QString id = text(properties, key); !id.isEmpty())
            return id;
    }
    return {};
}

// A camera's stable name: its bus and its card, which survive replugging
// into the same port and a restart (the node number does not).
QString cameraId(const GstStructure* properties)
{
    // Each part is looked up under two keys, the first one found winning. With one part missing
    // the slash stays, as in "usb-1/" or "/Cam"; only when both are missing does the node name
    // serve.
    QString bus = text(properties, "api.v4l2.cap.bus_info");
    if (bus.isEmpty())
        bus = text(properties, "v4l2.device.bus_info");
    QString card = text(properties, "api.v4l2.cap.card");
    if (card.isEmpty())
        card = text(properties, "v4l2.device.card");
    if (bus.isEmpty() && card.isEmpty())
        return text(properties, "node.name");
    return bus + QLatin1Char('/') + card;
}

bool isMonitor(const GstStructure* properties)
{
    return text(properties, "device.class") == QLatin1String("monitor");
}

// Gives nothing for a sound output's monitor and for a device without a stable name. A missing
// "is-default" leaves the description's own default in place.
std::optional<CaptureDevice> describe(GstDevice* device, CaptureKind kind)
{
    const gst::Structure properties(gst_device_get_properties(device));
    if (kind == CaptureKind::microphone && isMonitor(properties.get()))
        return std::nullopt;
    CaptureDevice described;
    described.kind = kind;
    described.id
        = kind == CaptureKind::microphone ? microphoneId(device, properties.get()) : cameraId(properties.get());
    if (described.id.isEmpty())
        return std::nullopt;
    gchar* name = gst_device_get_display_name(device);
    described.name = QString::fromUtf8(name);
    g_free(name);
    gboolean isDefault = false;
    if (properties && gst_structure_get_boolean(properties.get(), "is-default", &isDefault))
        described.isDefault = isDefault;
    described.isInternal = text(properties.get(), "device.form_factor") == QLatin1String("internal");
    if (kind == CaptureKind::camera) {
        const gst::Caps caps(gst_device_get_caps(device));
        described.formats = formatsOf(caps.get());
    }
    // The handle owns a reference of its own, because list() gives back those of the device list;
    // the last copy of the description to go releases it.
    gst_object_ref(device);
    described.handle = std::shared_ptr<void>(device, [](void* held) { gst_object_unref(held); });
    return described;
}

} // namespace

// Held by shared_ptr so that bus handlers can refer to it weakly. The mutex puts concurrent list()
// calls in line; the bus handler does not take it.
struct DeviceList::Providers {
    struct Provider {
        GstDeviceProvider* provider = nullptr; // a reference of ours
        bool audio = false;
        bool video = false;
        bool started = false;
    };

    std::mutex mutex;
    bool found = false; // guarded by mutex
    std::vector<Provider> providers; // guarded by mutex
    QPointer<DeviceList> owner; // read on the main thread only

    ~Providers()
    {
        // The handler comes off before the provider stops, which also deletes the weak pointer it
        // was given. Only started providers have one, since a failed start removes it again.
        for (Provider& p : providers) {
            if (p.started) {
                GstBus* bus = gst_device_provider_get_bus(p.provider);
                gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
                gst_object_unref(bus);
                gst_device_provider_stop(p.provider);
            }
            gst_object_unref(p.provider);
        }
    }

    // Under `mutex`.
    void find()
    {
        // The registry is searched once; a provider that fails to start stays in the vector, so
        // later calls retry it without searching again.
        if (found)
            return;
        found = true;
        GList* factories = gst_device_provider_factory_list_get_device_providers(GST_RANK_MARGINAL);
        for (GList* f = factories; f; f = f->next) {
            auto* factory = GST_DEVICE_PROVIDER_FACTORY(f->data);
            const bool audio = gst_device_provider_factory_has_classes(factory, audioClass);
            const bool video = gst_device_provider_factory_has_classes(factory, videoClass);
            if (!audio && !video)
                continue;
            if (GstDeviceProvider* provider = gst_device_provider_factory_get(factory))
                providers.push_back({ provider, audio, video, false });
        }
        gst_plugin_feature_list_free(factories);
    }

    // Runs on the thread that posts the message, so it only queues the notice. By the time that
    // runs the state or the owner may be gone, hence both tests.
    static GstBusSyncReply onMessage(GstBus*, GstMessage* message, gpointer data)
    {
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_DEVICE_ADDED:
        case GST_MESSAGE_DEVICE_REMOVED:
        case GST_MESSAGE_DEVICE_CHANGED: {
            // The weak pointer outlives this handler: the handler is taken off
            // the bus before the state goes.
            auto* weak = static_cast<std::weak_ptr<Providers>*>(data);
            MainQueue::async([weak = *weak] {
                if (const auto providers = weak.lock(); providers && providers->owner)
                    Q_EMIT providers->owner->changed();
            });
            break;
        }
        default:
            break;
        }
        // A handler that drops a message must release it. Nothing reads this bus, so passed
        // messages would pile up on it.
        gst_message_unref(message);
        return GST_BUS_DROP;
    }

    // Under `mutex`.
    void start(Provider& p, const std::shared_ptr<Providers>& self)
    {
        if (p.started)
            return;
        GstBus* bus = gst_device_provider_get_bus(p.provider);
        // Set before the start, so that messages posted during it are seen. The pointer is weak
        // because a shared one would let the bus keep the state alive, and the destructor that
        // removes the handler would never run.
        gst_bus_set_sync_handler(bus, &Providers::onMessage, new std::weak_ptr<Providers>(self),
            [](gpointer data) { delete static_cast<std::weak_ptr<Providers>*>(data); });
        p.started = gst_device_provider_start(p.provider);
        if (!p.started)
            gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
    }
};

DeviceList::DeviceList()
    : m_providers(std::make_shared<Providers>())
{
    gst::initialise();
    m_providers->owner = this;
}

DeviceList::~DeviceList() = default;

DeviceList::Listing DeviceList::list(CaptureKind kind)
{
    const bool audio = kind == CaptureKind::microphone;
    const char* wanted = audio ? audioClass : videoClass;
    Listing listing;
    // Held to the end, so starting a provider and reading its devices never overlap with another
    // call.
    const std::lock_guard lock(m_providers->mutex);
    m_providers->find();
    for (Providers::Provider& p : m_providers->providers) {
        if (audio ? !p.audio : !p.video)
            continue;
        m_providers->start(p, m_providers);
        if (!p.started) {
            listing.complete = false;
            continue;
        }
        GList* devices = gst_device_provider_get_devices(p.provider);
        for (GList* d = devices; d; d = d->next) {
            auto* device = GST_DEVICE(d->data);
            // A provider may serve both kinds, so each device's own class decides as well.
            if (!gst_device_has_classes(device, wanted))
                continue;
            if (auto described = describe(device, kind))
                listing.devices += std::move(*described);
        }
        g_list_free_full(devices, gst_object_unref);
    }
    return listing;
}

DeviceList& DeviceList::shared()
{
    static DeviceList* list = new DeviceList; // lives as long as the process, as providers do
    return *list;
}

} // namespace veltrin::platform
