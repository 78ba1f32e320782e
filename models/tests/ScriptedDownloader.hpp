#pragma once
// A downloader the test drives: each fetch is recorded and waits until the
// test ends it (installing the folder, or with an error); a stopped token ends
// it as a cancelled load.

#include "models/Downloader.hpp"
#include "platform/concurrency/Continuation.hpp"
#include "platform/http/Transport.hpp"

#include <QDir>

#include <memory>
#include <vector>

namespace veltrin::testing {

class ScriptedDownloader final : public Downloader {
public:
    struct Call {
        Kind kind;
        QString model;
        QString into;
        std::optional<QSet<QString>> graphs;
        Report report;
        std::stop_token token;
        platform::Continuation<> done;
        bool ended = false;
    };

    QCoro::Task<> fetch(Kind kind, QString model, QString into, std::optional<QSet<QString>> graphs, Report report,
        std::stop_token token) override
    {
        auto call = std::make_shared<Call>(Call { kind, model, into, graphs, report, token, {}, false });
        calls.push_back(call);
        const std::stop_callback cancelled(token, [call] {
            if (!std::exchange(call->ended, true))
                call->done.fail(std::make_exception_ptr(platform::http::TransportError(
                    platform::http::TransportError::Code::cancelled, QStringLiteral("stopped"))));
        });
        platform::Continuation<> done = call->done;
        co_await done;
    }

    [[nodiscard]] std::optional<double> resumable(const QString&) const override { return onDisk; }

    // Ends the last call: installs its folder and returns.
    void succeed()
    {
        auto& call = *calls.back();
        QDir().mkpath(call.into);
        if (!std::exchange(call.ended, true))
            call.done.resume();
    }
    void fail(std::exception_ptr error)
    {
        auto& call = *calls.back();
        if (!std::exchange(call.ended, true))
            call.done.fail(std::move(error));
    }

    std::vector<std::shared_ptr<Call>> calls;
    std::optional<double> onDisk;
};

} // namespace veltrin::testing
