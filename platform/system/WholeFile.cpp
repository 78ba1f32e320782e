/*
 * Puts an owned buffer or a file mapping behind the same QByteArray; a non-null m_mapping marks
 * the second case and has the destructor unmap it.
 */
#include "platform/system/WholeFile.hpp"

#include <sys/mman.h>

#include <utility>

namespace veltrin::platform {

WholeFile::WholeFile(QByteArray read)
    : m_bytes(std::move(read))
{
}

WholeFile::WholeFile(void* mapping, std::size_t length)
    : m_bytes(QByteArray::fromRawData(static_cast<const char*>(mapping), qsizetype(length)))
    , m_mapping(mapping)
    , m_length(length)
{
}

WholeFile::~WholeFile()
{
    if (m_mapping)
        ::munmap(m_mapping, m_length);
}

// Leaves the other value without a mapping, so it is not unmapped twice.
WholeFile::WholeFile(WholeFile&& other) noexcept
    : m_bytes(std::exchange(other.m_bytes, {}))
    , m_mapping(std::exchange(other.m_mapping, nullptr))
    , m_length(std::exchange(other.m_length, 0))
{
}

WholeFile& WholeFile::operator=(WholeFile&& other) noexcept
{
    // The old mapping passes to the other value, whose destructor releases it.
    std::swap(m_bytes, other.m_bytes);
    std::swap(m_mapping, other.m_mapping);
    std::swap(m_length, other.m_length);
    return *this;
}

} // namespace veltrin::platform
