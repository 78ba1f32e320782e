#pragma once
// What the model registry asks of the model downloader (Bucket), so that a
// test can put a scripted one in its place.
//
// - fetch() brings the model `model` into the folder `into`, reporting the
//   fraction of the archive on disk (0 to 1) through `report`, from whatever
//   thread the download runs on; it returns once `into` holds the model, and
//   throws on any failure. Stopping `token` cancels it.
// - resumable() tells how much of an interrupted download of `into` is on
//   disk, without touching the network.

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <stop_token>

namespace veltrin {

class Downloader {
public:
    // The family of what is fetched; the steps are the same for all.
    enum class Kind { audio, video, format, diarize };
    using Report = std::function<void(double fraction)>;

    virtual ~Downloader();

    virtual QCoro::Task<> fetch(Kind kind, QString model, QString into, std::optional<QSet<QString>> graphs,
        Report report, std::stop_token token)
        = 0;
    [[nodiscard]] virtual std::optional<double> resumable(const QString& into) const = 0;
};

} // namespace veltrin
