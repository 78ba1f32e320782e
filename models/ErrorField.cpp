/*
 * Turns an exception into its telemetry text by rethrowing it and letting the first matching
 * handler pick the domain and code. Handlers are tried from top to bottom, so a type derived from
 * another listed one must stand above it.
 */
#include "models/ErrorField.hpp"

#include "models/Bucket.hpp"
#include "models/CorruptFileError.hpp"
#include "models/ModelDownloadError.hpp"
#include "platform/archive/ZipArchive.hpp"
#include "platform/concurrency/Cancellation.hpp"
#include "platform/http/Transport.hpp"
#include "platform/lm/LoadError.hpp"
#include "platform/ml/PackageCompiler.hpp"
#include "platform/system/FileError.hpp"
#include "service/APIError.hpp"

namespace veltrin {
namespace {

QString field(const char* domain, int code)
{
    return QString::fromLatin1(domain) + QLatin1Char(' ') + QString::number(code);
}

} // namespace

QString errorField(const std::exception_ptr& error)
{
    // The pointer must not be null: std::rethrow_exception requires an exception.
    try {
        std::rethrow_exception(error);
    } catch (const ModelDownloadError& failure) {
        return field("download", int(failure.code()));
    } catch (const Bucket::Refused& failure) {
        // Adding 1 writes an enumerator of value 0 as "storage 1".
        return field("storage", int(failure.kind()) + 1);
    } catch (const platform::FileError& failure) {
        return field("posix", failure.error());
    } catch (const platform::http::TransportError& failure) {
        return field("transport", int(failure.code()) + 1);
    } catch (const APIError& failure) {
        const int status = failure.status();
        // A non-zero status wins: 503 gives "api 503". With status 0 the kind counts, so a kind of
        // value 2 gives "api 3".
        return field("api", status != 0 ? status : int(failure.kind()) + 1);
    } catch (const platform::ArchiveError&) {
        return field("archive", 1);
    } catch (const platform::PackageCompileError&) {
        return field("compile", 1);
    } catch (const platform::lm::LoadError&) {
        return field("lm", 1);
    } catch (const platform::CancellationError&) {
        return field("cancelled", 1);
    } catch (const CorruptFileError&) {
        return field("file", CorruptFileError::code);
    } catch (...) {
        return field("unknown", 0);
    }
}

} // namespace veltrin
