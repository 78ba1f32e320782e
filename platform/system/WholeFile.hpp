#pragma once
// The whole content of one regular file (Files::whole): read into memory, or
// mapped read-only and privately, so pages are read only when touched and
// nothing is ever written back. The mapping goes with the value.
//
// In a mapped file, bytes() points into the mapping: a QByteArray made from
// it shares the mapping's memory without owning it, so whatever must outlive
// the value is copied out first. Move-only; one thread at a time.

#include <QByteArray>

#include <cstddef>

namespace veltrin::platform {

class WholeFile {
public:
    enum class Holding { read, mapped };

    explicit WholeFile(QByteArray read);
    WholeFile(void* mapping, std::size_t length);
    ~WholeFile();
    WholeFile(WholeFile&& other) noexcept;
    WholeFile& operator=(WholeFile&& other) noexcept;
    WholeFile(const WholeFile&) = delete;
    WholeFile& operator=(const WholeFile&) = delete;

    [[nodiscard]] const QByteArray& bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
    void* m_mapping = nullptr;
    std::size_t m_length = 0;
};

} // namespace veltrin::platform
