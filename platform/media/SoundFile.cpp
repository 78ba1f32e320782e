/*
 * Plays a local sound file through a GStreamer playbin that is built on the first play() and
 * reused afterwards. That first call prerolls the file in PAUSED, so one that cannot be decoded is
 * caught before playback starts; later calls seek back to 0. Both paths end in the switch to
 * PLAYING. m_valid ties the calls together: once it turns false, play() returns at once. Theme
 * lookup is separate and needs no player.
 */
#include "platform/media/SoundFile.hpp"

#include "platform/media/Gst.hpp"

#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

namespace veltrin::platform {

namespace {

// Upper bound for the preroll wait in play(). A timeout is reported as ASYNC, not FAILURE, so a
// slow file still goes on to PLAYING.
constexpr GstClockTime stateTimeout = 2 * GST_SECOND;

} // namespace

struct SoundFile::Pipeline {
    GstElement* playbin = nullptr; // ours

    // GStreamer requires an element to be in the NULL state before its last reference goes, so the
    // state change must come before the unref.
    ~Pipeline()
    {
        if (playbin) {
            gst_element_set_state(playbin, GST_STATE_NULL);
            gst_object_unref(playbin);
        }
    }

    [[nodiscard]] bool failed() const
    {
        const gst::Object<GstBus> bus(gst_element_get_bus(playbin));
        bool failed = false;
        // Empties the bus: the filtered pop discards other messages on its way, so an error is
        // counted once and not seen again by a later call.
        while (GstMessage* message = gst_bus_pop_filtered(bus.get(), GST_MESSAGE_ERROR)) {
            failed = true;
            gst_message_unref(message);
        }
        return failed;
    }
};

SoundFile::SoundFile(QString path)
    : SoundFile(std::move(path), [] { return gst_element_factory_make("autoaudiosink", nullptr); })
{
}

// The validity check reads the member, not the moved-from parameter; that works because m_path is
// declared before m_valid.
SoundFile::SoundFile(QString path, MakeSink makeSink)
    : m_path(std::move(path))
    , m_makeSink(std::move(makeSink))
    , m_valid(!m_path.isEmpty() && QFileInfo(m_path).isFile())
{
    gst::initialise();
}

SoundFile::~SoundFile() = default;

void SoundFile::play()
{
    if (!m_valid)
        return;
    if (!m_pipeline) {
        GstElement* playbin = gst_element_factory_make("playbin", nullptr);
        GstElement* sink = m_makeSink ? m_makeSink() : nullptr;
        if (!playbin || !sink) {
            // Either element may exist without the other. New elements carry a floating reference,
            // so it is sunk first and then released.
            for (GstElement* element : { playbin, sink }) {
                if (element)
                    gst_object_unref(gst_object_ref_sink(element));
            }
            m_valid = false;
            return;
        }
        gst_object_ref_sink(playbin);
        m_pipeline = std::make_unique<Pipeline>();
        m_pipeline->playbin = playbin;
        const QByteArray uri = QUrl::fromLocalFile(QFileInfo(m_path).absoluteFilePath()).toEncoded();
        // Audio only: a file with pictures in it shows none.
        g_object_set(playbin, "uri", uri.constData(), "audio-sink", sink, "flags", 0x2, nullptr);
        if (gst_element_set_state(playbin, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE
            || gst_element_get_state(playbin, nullptr, nullptr, stateTimeout) == GST_STATE_CHANGE_FAILURE
            || m_pipeline->failed()) {
            m_pipeline.reset();
            m_valid = false;
            return;
        }
    } else {
        gst_element_seek_simple(
            m_pipeline->playbin, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), 0);
    }
    if (gst_element_set_state(m_pipeline->playbin, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        m_valid = false;
}

QString SoundFile::themed(const QString& event, QStringList dataFolders)
{
    if (dataFolders.isEmpty())
        dataFolders = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    // An earlier folder wins over a better-placed extension: complete.wav in the first folder is
    // chosen before complete.oga in the second.
    for (const QString& folder : std::as_const(dataFolders)) {
        for (const char* extension : { ".oga", ".ogg", ".wav" }) {
            const QString path
                = folder + QStringLiteral("/sounds/freedesktop/stereo/") + event + QLatin1String(extension);
            if (QFileInfo(path).isFile())
                return path;
        }
    }
    return {};
}

} // namespace veltrin::platform
