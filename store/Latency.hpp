#pragma once
// The timings of one take, all in seconds; stored in the table ZLATENCY.
// A record of the persistence layer (see Sample.hpp for what that means).

#include "platform/persistence/PersistentRecord.hpp"

#include <QDateTime>

#include <optional>

namespace veltrin {

class Latency final : public platform::PersistentRecord {
    Q_OBJECT
public:
    Latency();
    // recordedAt is the wall clock's now.
    Latency(double micBoot, double cameraBoot, std::optional<double> audioLatency, std::optional<double> videoLatency,
        std::optional<double> formatLatency);

    // Stored layout; never rename.
    [[nodiscard]] static const platform::Entity& entity();
    enum Field : qsizetype {
        recordedAtField,
        micBootField,
        cameraBootField,
        audioLatencyField,
        videoLatencyField,
        formatLatencyField
    };

    [[nodiscard]] QDateTime recordedAt() const; // when the timings reached the store
    [[nodiscard]] double micBoot() const; // key press to first microphone buffer; 0 when not measured
    [[nodiscard]] double cameraBoot() const; // key press to first camera frame; 0 when not measured
    [[nodiscard]] std::optional<double> audioLatency() const; // release to text, when speech gave text
    [[nodiscard]] std::optional<double> videoLatency() const; // release to text, when speech gave none
    [[nodiscard]] std::optional<double> formatLatency() const; // formatting, when it ran

    void setRecordedAt(const QDateTime& value);
    void setMicBoot(double value);
    void setCameraBoot(double value);
    void setAudioLatency(std::optional<double> value);
    void setVideoLatency(std::optional<double> value);
    void setFormatLatency(std::optional<double> value);
};

} // namespace veltrin
