/*
 * Maps safetensors files read-only and turns their headers into named views that point straight
 * into the mapped bytes. open() reads either the single model file or the shards an index lists,
 * merging the views and mappings that read() returns for each. read() checks an entry's type,
 * shape and offsets against the file before it keeps the view. Views are bare pointers, so they
 * last only while a SafeTensors that shares their mapping does. Refusals go through refuse(),
 * which throws LoadError with the file's name.
 */
#include "platform/lm/SafeTensors.hpp"

#include "platform/json/Reader.hpp"
#include "platform/lm/LoadError.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <set>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltrin::platform::lm {

namespace {

// A header larger than this is not a weight table.
constexpr std::uint64_t largestHeader = 100u << 20;
// The message in read() spells this number out, so the two change together.
constexpr int largestRank = 8;

std::string fileName(const QString& path)
{
    return QFileInfo(path).fileName().toStdString();
}

// Never returning is part of the contract: callers go on to use the value they tested without an
// else.
[[noreturn]] void refuse(const QString& path, const std::string& reason)
{
    throw LoadError(fileName(path) + ": " + reason);
}

std::optional<Dtype> dtypeNamed(const QString& name)
{
    if (name == u"U32")
        return Dtype::u32;
    if (name == u"F16")
        return Dtype::f16;
    if (name == u"BF16")
        return Dtype::bf16;
    if (name == u"F32")
        return Dtype::f32;
    return std::nullopt;
}

std::uint64_t unsignedMember(const QString& path, const std::string& tensor, const json::Value& value)
{
    const auto number = value.toInteger();
    // The sign is tested before the cast, which would turn -1 into an enormous offset.
    if (!number || *number < 0)
        refuse(path, tensor + ": offsets and sizes must be integers from 0");
    return std::uint64_t(*number);
}

} // namespace

std::size_t sizeOf(Dtype dtype)
{
    switch (dtype) {
    case Dtype::u32:
    case Dtype::f32:
        return 4;
    case Dtype::f16:
    case Dtype::bf16:
        return 2;
    }
    // read() divides by this size, so a dtype needs its case above before dtypeNamed() may return
    // it.
    return 0;
}

// Owns one mapped file and unmaps it when the last shared owner goes. It cannot be copied, since a
// second destructor would unmap the same range again.
struct SafeTensors::Mapping {
    const std::byte* base = nullptr;
    std::size_t size = 0;

    Mapping(const std::byte* base, std::size_t size)
        : base(base)
        , size(size)
    {
    }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    ~Mapping()
    {
        if (base)
            munmap(const_cast<std::byte*>(base), size);
    }
};

SafeTensors SafeTensors::read(const QString& path)
{
    const QByteArray local = QFile::encodeName(path);
    const int fd = ::open(local.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        refuse(path, std::string("cannot be opened: ") + std::strerror(errno));
    struct stat status { };
    // A directory can also be opened for reading, so the type is checked before the size is
    // believed. The descriptor has no owner object, so it is closed by hand before each refusal.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        refuse(path, "is not a regular file");
    }
    const auto size = std::size_t(status.st_size);
    // The first 8 bytes hold the header length. This test also keeps `size - 8` below from
    // wrapping round.
    if (size < 8) {
        ::close(fd);
        refuse(path, "is shorter than its header length");
    }
    // The mapping outlives the descriptor, which can be closed at once.
    void* address = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (address == MAP_FAILED)
        refuse(path, std::string("cannot be mapped: ") + std::strerror(errno));
    // Ownership starts before any parsing, so a refusal further down unmaps the file.
    auto mapping = std::make_shared<const Mapping>(static_cast<const std::byte*>(address), size);

    std::uint64_t headerBytes = 0;
    // The length is little-endian, so it is built from the highest byte down: bytes 10 01 followed
    // by zeros give 0x0110, or 272.
    for (int i = 7; i >= 0; --i)
        headerBytes = (headerBytes << 8) | std::uint64_t(std::to_integer<unsigned>(mapping->base[i]));
    // Comparing with `size - 8` avoids adding 8 to a length from the file, which could overflow.
    if (headerBytes > largestHeader || headerBytes > size - 8)
        refuse(path, "its header runs past the end of the file");
    const std::byte* data = mapping->base + 8 + headerBytes;
    const std::size_t dataBytes = size - 8 - std::size_t(headerBytes);

    json::Members members;
    try {
        members = json::parseMembers(
            QByteArrayView(reinterpret_cast<const char*>(mapping->base + 8), qsizetype(headerBytes)));
    } catch (const json::ParseError& error) {
        refuse(path, std::string("its header is not a JSON object: ") + error.what());
    }

    SafeTensors result;
    result.m_mappings.push_back(mapping);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    for (const auto& [key, value] : members) {
        // This key holds free text about the file, not a tensor.
        if (key == u"__metadata__")
            continue;
        const std::string name = key.toStdString();
        const json::Object* entry = value.object();
        if (!entry)
            refuse(path, name + ": not an object");
        // The reference return type matters: `shape` and `offsets` below point into the returned
        // value, and would dangle if it were a copy.
        const auto member = [&](const char* field) -> const json::Value& {
            const auto found = entry->find(QString::fromLatin1(field));
            if (found == entry->end())
                refuse(path, name + ": no \"" + field + "\"");
            return found->second;
        };
        const auto dtypeText = member("dtype").toString();
        const auto dtype = dtypeText ? dtypeNamed(*dtypeText) : std::nullopt;
        if (!dtype)
            refuse(path, name + ": unknown dtype");
        const json::Array* shape = member("shape").array();
        const json::Array* offsets = member("data_offsets").array();
        if (!shape || shape->size() > largestRank)
            refuse(path, name + ": the shape is not a list of at most 8 sizes");
        if (!offsets || offsets->size() != 2)
            refuse(path, name + ": data_offsets is not [begin, end]");

        TensorView view;
        view.dtype = *dtype;
        // Starting from 1 makes an empty shape a scalar of one element.
        std::uint64_t elements = 1;
        for (const auto& dimension : *shape) {
            const std::uint64_t length = unsignedMember(path, name, dimension);
            // The division finds an overflow before the product is formed, and a length of 0 skips
            // it. With 2^40 elements so far, a length of 2^30 is refused because the limit is 2^34
            // - 1.
            if (length > std::uint64_t(INT64_MAX) || (length != 0 && elements > UINT64_MAX / length))
                refuse(path, name + ": its shape overflows");
            elements *= length;
            view.shape.push_back(std::int64_t(length));
        }
        const std::uint64_t element = sizeOf(*dtype);
        // Once this passes, the product compared with the data size below cannot wrap.
        if (elements > UINT64_MAX / element)
            refuse(path, name + ": its shape overflows");
        const std::uint64_t begin = unsignedMember(path, name, (*offsets)[0]);
        const std::uint64_t end = unsignedMember(path, name, (*offsets)[1]);
        // The order is settled first so that `end - begin` cannot wrap; with `end` inside the
        // data, `begin` is too.
        if (begin > end)
            refuse(path, name + ": its data begins after it ends");
        if (end > dataBytes)
            refuse(path, name + ": its data runs past the end of the file");
        // A shape of [2, 3] in F16 must span exactly 6 * 2 = 12 bytes.
        if (end - begin != elements * element)
            refuse(path, name + ": its data size is not its shape times its dtype");
        // A mapping starts on a page boundary, so the offset in the file decides the alignment in
        // memory. A header of 102 bytes puts offset 0 at byte 110, which is refused for a 4-byte
        // type.
        if ((8 + headerBytes + begin) % element != 0)
            refuse(path, name + ": its data is not aligned to its element size");
        view.data = data + begin;
        view.bytes = std::size_t(end - begin);
        // A repeated name is refused rather than letting one entry silently hide the other.
        if (!result.m_tensors.emplace(name, std::move(view)).second)
            refuse(path, name + ": named twice");
        // Empty tensors share no bytes, yet one placed inside another's range would fail the
        // overlap test, so they are left out.
        if (end > begin)
            ranges.emplace_back(begin, end);
    }
    std::sort(ranges.begin(), ranges.end());
    // After sorting by start, comparing neighbours is enough. (0, 8) and (8, 12) pass, (0, 8) and
    // (4, 12) do not, and gaps are allowed.
    for (std::size_t i = 1; i < ranges.size(); ++i) {
        if (ranges[i].first < ranges[i - 1].second)
            refuse(path, "two tensors share bytes");
    }
    return result;
}

SafeTensors SafeTensors::open(const QString& folder)
{
    const QDir dir(folder);
    const QString single = dir.filePath(QStringLiteral("model.safetensors"));
    const QString index = dir.filePath(QStringLiteral("model.safetensors.index.json"));
    // An index wins when both files exist. With neither, read() refuses the missing single file.
    if (!QFileInfo::exists(index))
        return read(single);

    QFile file(index);
    if (!file.open(QIODevice::ReadOnly))
        refuse(index, "cannot be read");
    json::Value root;
    try {
        root = json::parse(file.readAll());
    } catch (const json::ParseError& error) {
        refuse(index, std::string("is not JSON: ") + error.what());
    }
    const json::Object* top = root.object();
    // Without a top object this iterator is only a placeholder; the next test checks `top` first
    // and never compares it.
    const auto map = top ? top->find(QStringLiteral("weight_map")) : json::Object::const_iterator();
    if (!top || map == top->end() || !map->second.object())
        refuse(index, "has no weight_map object");

    // Grouping the names by shard means each file is mapped once, however many tensors it holds.
    std::map<QString, std::set<std::string>> shards;
    for (const auto& [tensor, shard] : *map->second.object()) {
        const auto name = shard.toString();
        // The name is joined to the folder below, so it must be a single component:
        // "../a.safetensors" fails on its slash.
        const bool oneComponent = name && !name->isEmpty() && !name->contains(u'/') && !name->contains(u'\\')
            && !name->contains(QChar(0)) && *name != u"." && *name != u".." && name->endsWith(u".safetensors");
        if (!oneComponent)
            refuse(index, tensor.toStdString() + ": the shard name is not a safetensors file in this folder");
        shards[*name].insert(tensor.toStdString());
    }
    SafeTensors result;
    for (const auto& [shard, expected] : shards) {
        SafeTensors part = read(dir.filePath(shard));
        std::set<std::string> held;
        for (auto& [name, view] : part.m_tensors) {
            held.insert(name);
            if (!result.m_tensors.emplace(name, view).second)
                refuse(index, name + ": held by two shards");
        }
        // The sets must match both ways, so a tensor missing from the shard and one the index does
        // not list are both refused.
        if (held != expected)
            refuse(index, shard.toStdString() + ": holds other tensors than the index says");
        // `part` ends with this pass, and the copied views stay valid only because its mappings
        // are carried over.
        result.m_mappings.insert(result.m_mappings.end(), part.m_mappings.begin(), part.m_mappings.end());
    }
    return result;
}

// The result points into this object and must not outlive it; an unknown name gives null.
const TensorView* SafeTensors::find(const std::string& name) const
{
    const auto found = m_tensors.find(name);
    return found == m_tensors.end() ? nullptr : &found->second;
}

std::size_t SafeTensors::bytes() const
{
    // Counts tensor data alone, without headers or gaps between tensors, so it can be less than
    // the size of the files.
    std::size_t total = 0;
    for (const auto& [name, view] : m_tensors)
        total += view.bytes;
    return total;
}

} // namespace veltrin::platform::lm
