#pragma once
// Announcements to assistive technologies ("Copied"). The desktop offers no
// announcement call to Qt 6.4 applications yet, so the one the program uses,
// QuietAnnouncer, says nothing; tests record what would be said. Main thread.

#include <QString>

namespace veltrin {

class Announcer {
public:
    virtual ~Announcer() = default;
    virtual void announce(const QString& text) = 0;
};

class QuietAnnouncer final : public Announcer {
public:
    void announce(const QString&) override { }
};

} // namespace veltrin
