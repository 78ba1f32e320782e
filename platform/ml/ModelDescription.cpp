/*
 * Turns a model's JSON description into a ModelDescription and holds arrays to it. `read` parses
 * the file into a tree and walks it from functions down to dimensions, each step through a
 * DescriptionReader call that yields a converted value or throws. A `where` phrase grows on the
 * way down, so a message names the place of the fault. The first fault ends the walk, so a caller
 * gets a whole description or an MLError, not a partial one. `check` then compares an array's type
 * and shape with the ranges stored here.
 */
#include "platform/ml/ModelDescription.hpp"

#include "platform/json/Reader.hpp"

#include <QFile>

#include <set>

namespace veltrin::platform {

namespace {

// Used in messages only: {1, 80} gives "[1, 80]", and a shape without dimensions gives "[]".
QString describeShape(const std::vector<qint64>& shape)
{
    QStringList dimensions;
    for (const qint64 dimension : shape)
        dimensions << QString::number(dimension);
    return QLatin1Char('[') + dimensions.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// Holds just the file name. The references that `member`, `array` and `object` return point into
// the parsed tree, which must therefore outlive their use.
class DescriptionReader {
public:
    explicit DescriptionReader(QString file)
        : m_file(std::move(file))
    {
    }

    // Being [[noreturn]] lets callers dereference a value right after testing it, and lets `type`
    // end without a return.
    [[noreturn]] void fail(const QString& fault) const
    {
        // Both markers are filled by one `arg` call, so a "%2" inside the file name is not taken
        // for the second marker.
        throw MLError(QStringLiteral("model description \"%1\": %2").arg(m_file, fault));
    }

    const json::Value& member(const json::Object& object, const QString& key, const QString& where) const
    {
        const auto found = object.find(key);
        if (found == object.end())
            fail(where + QStringLiteral(" has no \"") + key + QLatin1Char('"'));
        return found->second;
    }

    const json::Array& array(const json::Value& value, const QString& where) const
    {
        if (!value.array())
            fail(where + QStringLiteral(" is not an array"));
        return *value.array();
    }

    const json::Object& object(const json::Value& value, const QString& where) const
    {
        if (!value.object())
            fail(where + QStringLiteral(" is not an object"));
        return *value.object();
    }

    // Refusing empty text here means no feature, and no function that gives its name, can be
    // nameless.
    QString string(const json::Value& value, const QString& where) const
    {
        const auto text = value.toString();
        if (!text || text->isEmpty())
            fail(where + QStringLiteral(" is not a non-empty string"));
        return *text;
    }

    qint64 size(const json::Value& value, const QString& where) const
    {
        const auto number = value.toInteger();
        if (!number || *number < 0)
            fail(where + QStringLiteral(" is not a whole number of 0 or more"));
        return *number;
    }

    Dimension dimension(const json::Value& value, const QString& where) const
    {
        // A plain number becomes a range of one value, 80 giving {80, 80}, so `check` needs no
        // separate case for fixed dimensions.
        if (!value.object()) {
            const qint64 fixed = size(value, where);
            return { fixed, fixed };
        }
        const json::Object& range = *value.object();
        // Braces evaluate left to right, so a bad "min" is reported before a bad "max".
        const Dimension dimension { size(member(range, QStringLiteral("min"), where), where + QStringLiteral(" min")),
            size(member(range, QStringLiteral("max"), where), where + QStringLiteral(" max")) };
        // Equal bounds pass and count as fixed; 0 is allowed at either end.
        if (dimension.min > dimension.max)
            fail(where + QStringLiteral(" has min above max"));
        return dimension;
    }

    ElementType type(const json::Value& value, const QString& where) const
    {
        const QString text = string(value, where);
        // The spelling comes from `name`, the same function the messages use. A new element type
        // is refused until it is added to this list.
        for (const ElementType type :
            { ElementType::float32, ElementType::float16, ElementType::int32, ElementType::uint8 }) {
            if (name(type) == text)
                return type;
        }
        fail(where + QStringLiteral(" names the unknown type \"") + text + QLatin1Char('"'));
    }

    // Keeps the order of the file. An empty array is accepted and gives an empty list.
    std::vector<FeatureDescription> features(const json::Value& value, const QString& where) const
    {
        std::vector<FeatureDescription> features;
        // Local to one call, so an input and an output of the same function may share a name.
        std::set<QString> names;
        for (const json::Value& entry : array(value, where)) {
            const json::Object& feature = object(entry, where + QStringLiteral(" entry"));
            FeatureDescription description;
            description.name = string(member(feature, QStringLiteral("name"), where), where + QStringLiteral(" name"));
            // From here on messages can name the feature; before its name is read they can name
            // only the list.
            const QString at = where + QStringLiteral(" \"") + description.name + QLatin1Char('"');
            if (!names.insert(description.name).second)
                fail(at + QStringLiteral(" appears twice"));
            description.type = type(member(feature, QStringLiteral("type"), at), at + QStringLiteral(" type"));
            // An empty "shape" gives rank 0. `this->` is needed because the loop variable hides
            // the method.
            for (const json::Value& dimension :
                array(member(feature, QStringLiteral("shape"), at), at + QStringLiteral(" shape")))
                description.shape.push_back(this->dimension(dimension, at + QStringLiteral(" dimension")));
            features.push_back(std::move(description));
        }
        return features;
    }

private:
    QString m_file;
};

} // namespace

void FeatureDescription::check(ElementType actual, const std::vector<qint64>& shape) const
{
    if (actual != type)
        throw MLError(
            QStringLiteral("feature \"%1\" is %2, not %3").arg(name, platform::name(actual), platform::name(type)));
    // Rank is compared first, and `fits` guards the loop, so neither shape is indexed past its
    // end. With [1, 32 to 3000] described, [1, 3000] fits, [1, 3001] fails on axis 1 and [3000]
    // fails on rank.
    bool fits = shape.size() == this->shape.size();
    for (std::size_t axis = 0; fits && axis < shape.size(); ++axis)
        fits = shape[axis] >= this->shape[axis].min && shape[axis] <= this->shape[axis].max;
    if (!fits)
        throw MLError(
            QStringLiteral("feature \"%1\" has the shape %2 outside its description").arg(name, describeShape(shape)));
}

void FeatureDescription::check(const MLArray& array) const
{
    check(array.type(), array.shape());
}

// The pointer leads into `functions`, so it holds only until that vector changes or is destroyed.
const FunctionDescription* ModelDescription::function(const QString& name) const
{
    for (const FunctionDescription& function : functions) {
        if (function.name == name)
            return &function;
    }
    return nullptr;
}

ModelDescription ModelDescription::read(const QString& file)
{
    // Made before the file is opened, so that a failure to open is also reported with the file's
    // name.
    const DescriptionReader reader(file);
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly))
        reader.fail(input.errorString());
    json::Value root;
    // Parse errors become MLError here, so callers need not know the JSON reader's own exception.
    try {
        root = json::parse(input.readAll());
    } catch (const json::ParseError& error) {
        reader.fail(QString::fromStdString(error.what()));
    }
    const QString top = QStringLiteral("the description");
    ModelDescription description;
    for (const json::Value& entry :
        reader.array(reader.member(reader.object(root, top), QStringLiteral("functions"), top),
            QStringLiteral("\"functions\""))) {
        const json::Object& function = reader.object(entry, QStringLiteral("a function"));
        FunctionDescription parsed;
        // Only an absent name defaults to "forward"; an empty one is refused.
        const auto named = function.find(QStringLiteral("name"));
        parsed.name = named == function.end() ? QStringLiteral("forward")
                                              : reader.string(named->second, QStringLiteral("a function name"));
        const QString where = QStringLiteral("function \"") + parsed.name + QLatin1Char('"');
        // Runs before `parsed` is added, so it sees earlier functions only. Two unnamed functions
        // collide here, both being "forward".
        if (description.function(parsed.name))
            reader.fail(where + QStringLiteral(" appears twice"));
        parsed.inputs = reader.features(
            reader.member(function, QStringLiteral("inputs"), where), where + QStringLiteral(" inputs"));
        parsed.outputs = reader.features(
            reader.member(function, QStringLiteral("outputs"), where), where + QStringLiteral(" outputs"));
        description.functions.push_back(std::move(parsed));
    }
    // An absent "functions" already failed in `member`; this catches an array that is present but
    // empty.
    if (description.functions.empty())
        reader.fail(QStringLiteral("no function is described"));
    return description;
}

} // namespace veltrin::platform
