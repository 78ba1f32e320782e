#pragma once
// The numeric tables that come with the speaker model: one-table NumPy
// ".npy" files of little-endian 32-bit floats, and the transpose the filter
// applies to them.
//
// Contract
// - `array` reads the whole file. Of the header (format version 1.0: its
//   length in bytes 8 and 9, little-endian, its text from byte 10) only the
//   element type is read: it must be '<f4'. The shape and the storage order
//   are not read (the caller knows each table's shape; tables are row-major).
//   The values are the bytes after the header; a trailing partial value is
//   ignored.
// - A file that cannot be read throws `platform::FileError`; a file under
//   10 bytes, a header running past the end or another element type throws
//   `SpeakerError` (`fileReadCorruptFile`). Any thread.

#include <QString>

#include <span>
#include <vector>

namespace veltrin {

class SpeakerTables {
public:
    SpeakerTables() = delete;

    [[nodiscard]] static std::vector<float> array(const QString& path);
    // Reads `path` and checks it holds exactly `count` values (a table of
    // another size is `fileReadCorruptFile` too).
    [[nodiscard]] static std::vector<float> array(const QString& path, std::size_t count);
};

// `m` as a row-major `rows` × `columns` matrix, transposed: value (j, i) of
// the result is value (i, j) of `m`, which holds exactly rows × columns values.
[[nodiscard]] std::vector<float> transposed(std::span<const float> m, int rows, int columns);

} // namespace veltrin
