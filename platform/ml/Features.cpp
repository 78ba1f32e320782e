/*
 * Builds and reads typed arrays whose elements sit in a variant of three vectors. Each factory
 * checks the shape against the element count before it constructs, so a mismatch throws and no
 * array comes to exist. The readers pick the variant's vector by its C++ type, not by the element
 * type tag, so float32 and float16 arrays share the same accessors.
 */
#include "platform/ml/Features.hpp"

#include <functional>
#include <numeric>

namespace veltrin::platform {

MLError::MLError(const QString& reason)
    : std::runtime_error(reason.toStdString())
{
}

QString name(ElementType type)
{
    switch (type) {
    case ElementType::float32:
        return QStringLiteral("float32");
    case ElementType::float16:
        return QStringLiteral("float16");
    case ElementType::int32:
        return QStringLiteral("int32");
    case ElementType::uint8:
        return QStringLiteral("uint8");
    }
    // Reached only by a value outside the enumeration.
    return {};
}

namespace {

qint64 product(const std::vector<qint64>& shape)
{
    // Checked one by one because signs can cancel: { -2, -3 } would multiply to a plausible 6. An
    // empty shape gives 1, a scalar, and a zero dimension gives 0.
    for (const qint64 dimension : shape) {
        if (dimension < 0)
            throw MLError(QStringLiteral("an array dimension of %1 is negative").arg(dimension));
    }
    return std::accumulate(shape.begin(), shape.end(), qint64(1), std::multiplies<>());
}

template <typename Elements> void checkCount(const std::vector<qint64>& shape, const Elements& elements)
{
    const qint64 expected = product(shape);
    if (expected != qint64(elements.size()))
        throw MLError(QStringLiteral("an array of shape with %1 elements holds %2").arg(expected).arg(elements.size()));
}

} // namespace

MLArray::MLArray(ElementType type, std::vector<qint64> shape, Elements elements)
    : m_type(type)
    , m_shape(std::move(shape))
    , m_elements(std::move(elements))
{
}

MLArray MLArray::floats(std::vector<qint64> shape, std::vector<float> elements)
{
    // Must come before the moves below, which empty both vectors.
    checkCount(shape, elements);
    return MLArray(ElementType::float32, std::move(shape), std::move(elements));
}

MLArray MLArray::halves(std::vector<qint64> shape, std::vector<float> elements)
{
    // The elements are stored as given, with no rounding to float16 here. Only the tag differs
    // from a float32 array.
    checkCount(shape, elements);
    return MLArray(ElementType::float16, std::move(shape), std::move(elements));
}

MLArray MLArray::ints(std::vector<qint64> shape, std::vector<qint32> elements)
{
    checkCount(shape, elements);
    return MLArray(ElementType::int32, std::move(shape), std::move(elements));
}

MLArray MLArray::bytes(std::vector<qint64> shape, std::vector<std::uint8_t> elements)
{
    checkCount(shape, elements);
    return MLArray(ElementType::uint8, std::move(shape), std::move(elements));
}

qint64 MLArray::count() const
{
    return std::accumulate(m_shape.begin(), m_shape.end(), qint64(1), std::multiplies<>());
}

const std::vector<float>& MLArray::floats() const
{
    // Static, so that the reference returned for an array of another kind stays valid after the
    // call.
    static const std::vector<float> none;
    const auto* elements = std::get_if<std::vector<float>>(&m_elements);
    return elements ? *elements : none;
}

const std::vector<qint32>& MLArray::ints() const
{
    static const std::vector<qint32> none;
    const auto* elements = std::get_if<std::vector<qint32>>(&m_elements);
    return elements ? *elements : none;
}

const std::vector<std::uint8_t>& MLArray::bytes() const
{
    static const std::vector<std::uint8_t> none;
    const auto* elements = std::get_if<std::vector<std::uint8_t>>(&m_elements);
    return elements ? *elements : none;
}

std::span<float> MLArray::writableFloats()
{
    auto* elements = std::get_if<std::vector<float>>(&m_elements);
    // The span points into this array's own vector: it allows refilling without allocation, and
    // must not be used after the array is destroyed or assigned to.
    return elements ? std::span<float>(*elements) : std::span<float>();
}

std::span<std::uint8_t> MLArray::writableBytes()
{
    auto* elements = std::get_if<std::vector<std::uint8_t>>(&m_elements);
    return elements ? std::span<std::uint8_t>(*elements) : std::span<std::uint8_t>();
}

} // namespace veltrin::platform
