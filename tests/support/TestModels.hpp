#pragma once
// Tiny TorchScript models for tests, made from TorchScript source and
// parameters: a package ("model.pt" and "description.json") as the service
// would ship it, or the compiled folder the machine's compiler makes of it.

#include <QByteArray>
#include <QString>

#include <vector>

namespace veltrin::testing {

struct TestParameter {
    QString name;
    std::vector<qint64> shape;
    std::vector<float> values; // row-major, as many as the shape holds
};

struct TestModel {
    // Methods of the module, in TorchScript ("def forward(self, x: Dict[str, Tensor]) -> ...").
    QString source;
    std::vector<TestParameter> parameters;
    // Modules registered as attributes of this one, reached as self.<name>.
    std::vector<std::pair<QString, TestModel>> submodules;
    // The folder's "description.json".
    QByteArray description;
};

// Writes `model` as a package into `folder`, made if missing. Throws on failure.
void writePackage(const QString& folder, const TestModel& model);

// Writes `model` as a package beside `folder`, compiles it with the shared
// compiler into `folder` and removes the package. Throws what compiling throws.
void writeCompiled(const QString& folder, const TestModel& model);

} // namespace veltrin::testing
