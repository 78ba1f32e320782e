#pragma once
// A private temporary folder on the file system of a destination folder, for
// building an item that then replaces another in one atomic step (Files::
// exchange or Files::move need both on the same file system).
//
// Contract
// - The folder is made inside the destination folder, hidden, with mode 0700,
//   under a fresh name; construction throws FileError when it cannot be made.
// - The destructor removes the folder and everything left in it (an item that
//   was exchanged out lands here), never following symbolic links; a failure
//   to remove is ignored, since the work it served is already done or failed.
// - Not copyable; one thread at a time.

#include <QString>

namespace veltrin::platform {

class ReplacementFolder {
public:
    explicit ReplacementFolder(const QString& destinationFolder);
    ~ReplacementFolder();
    ReplacementFolder(const ReplacementFolder&) = delete;
    ReplacementFolder& operator=(const ReplacementFolder&) = delete;

    [[nodiscard]] const QString& path() const { return m_path; }

private:
    QString m_path;
};

} // namespace veltrin::platform
