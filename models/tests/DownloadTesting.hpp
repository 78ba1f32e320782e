#pragma once
// A downloader against fakes on loopback: the service's model list names the
// fake storage's signed address, the clock is virtual, and a fetch is run to
// its end with every pause passed at once.

#include "models/Bucket.hpp"
#include "models/tests/ModelsHome.hpp"
#include "tests/support/FakeClock.hpp"
#include "tests/support/FakeService.hpp"
#include "tests/support/FakeStorage.hpp"

#include <QSet>

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace veltrin::testing {

class Downloads {
public:
    Downloads();

    // Serves `archive` under the model id `id`; the model list names its
    // address (the first call's id counts; later calls change the archive).
    void serve(QByteArray archive, const QString& id = QStringLiteral("audio/v3"));
    // The model list answer naming the storage's address for `id` (and an
    // address `address` when given instead).
    [[nodiscard]] QByteArray modelList(const QString& id, const std::optional<QString>& address = std::nullopt) const;

    // Runs one fetch to its end; the failure, or null on success.
    std::exception_ptr fetch(
        const QString& model = QStringLiteral("audio/v3"), std::optional<QSet<QString>> graphs = std::nullopt);

    [[nodiscard]] std::vector<double> reports() const;
    [[nodiscard]] int pausedSeconds() const { return m_paused; }
    [[nodiscard]] QString folder() const { return ModelsHome::support() + QStringLiteral("/audio-v3"); }
    [[nodiscard]] QString partial() const { return folder() + QStringLiteral(".partial"); }
    // The service's "/models" requests so far.
    [[nodiscard]] int modelListRequests() const;

    ModelsHome home;
    FakeClock clock;
    UseFakeClock useClock { clock };
    FakeService service;
    std::unique_ptr<FakeStorage> storage;
    Client client; // the service's, which the bucket asks for addresses
    Bucket bucket;

private:
    mutable std::mutex m_mutex;
    std::vector<double> m_reports; // guarded by m_mutex
    int m_paused = 0;
};

// A large archive: one stored file of `bytes` pseudo-random bytes (so parts
// differ), and the file's bytes.
[[nodiscard]] QByteArray largeArchive(qint64 bytes);

} // namespace veltrin::testing
