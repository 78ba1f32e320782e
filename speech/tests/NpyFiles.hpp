#pragma once
// ".npy" files for the speaker filter's tests, written as NumPy writes them.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace veltrin::testing {

// The file's bytes: the version 1.0 header, padded to 64 bytes, then the values.
inline QByteArray npy(const std::vector<float>& values, const char* type = "<f4")
{
    QByteArray header = QByteArrayLiteral("{'descr': '") + type + QByteArrayLiteral("', 'fortran_order': False, ")
        + QByteArrayLiteral("'shape': (") + QByteArray::number(qsizetype(values.size())) + QByteArrayLiteral(",), }");
    while ((10 + header.size() + 1) % 64 != 0)
        header.append(' ');
    header.append('\n');
    QByteArray bytes = QByteArrayLiteral("\x93NUMPY\x01\x00");
    bytes.append(char(header.size() & 0xff));
    bytes.append(char(header.size() >> 8));
    bytes.append(header);
    bytes.append(reinterpret_cast<const char*>(values.data()), qsizetype(values.size() * sizeof(float)));
    return bytes;
}

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write a test table");
}

} // namespace veltrin::testing
