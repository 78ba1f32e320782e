/*
 * Builds a TorchScript module from a test's source text and parameter values and stores it as a
 * package folder, or has the shared compiler turn such a package into a compiled folder. The
 * compiled route writes a package beside the target first and moves the compiler's result into
 * place last. Failures leave as exceptions.
 */
#include "tests/support/TestModels.hpp"

#include "platform/ml/PackageCompiler.hpp"

#include <torch/script.h>

#include <QDir>
#include <QFile>

#include <stdexcept>

namespace veltrin::testing {

namespace {

torch::jit::Module build(const QString& name, const TestModel& model)
{
    torch::jit::Module module(name.toStdString());
    for (const TestParameter& parameter : model.parameters) {
        const std::vector<int64_t> shape(parameter.shape.begin(), parameter.shape.end());
        at::Tensor values = at::empty(shape, at::kFloat);
        // A shape of 2 by 3 needs 6 values; an empty shape is a scalar and needs 1.
        if (std::size_t(values.numel()) != parameter.values.size())
            throw std::invalid_argument("a test parameter's values do not fill its shape");
        std::copy(parameter.values.begin(), parameter.values.end(), values.data_ptr<float>());
        module.register_parameter(parameter.name.toStdString(), values, false);
    }
    for (const auto& [childName, child] : model.submodules)
        module.register_module(childName.toStdString(), build(name + QLatin1Char('_') + childName, child));
    // The source is compiled last, because its methods find self.<name> only among parameters and
    // submodules already registered.
    if (!model.source.isEmpty())
        module.define(model.source.toStdString());
    return module;
}

} // namespace

void writePackage(const QString& folder, const TestModel& model)
{
    if (!QDir().mkpath(folder))
        throw std::runtime_error("cannot make the test model's folder");
    build(QStringLiteral("TestModel"), model).save(QString(folder + QStringLiteral("/model.pt")).toStdString());
    QFile description(folder + QStringLiteral("/description.json"));
    if (!description.open(QIODevice::WriteOnly) || description.write(model.description) != model.description.size())
        throw std::runtime_error("cannot write the test model's description");
}

void writeCompiled(const QString& folder, const TestModel& model)
{
    const QString package = folder + QStringLiteral(".source.mlpackage");
    writePackage(package, model);
    QString compiled;
    try {
        compiled = platform::PackageCompiler::shared().compile(package);
    } catch (...) {
        QDir(package).removeRecursively();
        throw;
    }
    QDir(package).removeRecursively();
    // The old folder goes only after compiling succeeded, so a failed compile leaves it in place;
    // the rename cannot move onto a filled folder.
    QDir(folder).removeRecursively();
    if (!QDir().rename(compiled, folder))
        throw std::runtime_error("cannot move the compiled test model into place");
}

} // namespace veltrin::testing
