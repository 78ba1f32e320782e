#pragma once
// Puts the process in a time zone for one test (TZ and tzset), and back.

#include "tests/support/EnvironmentVariable.hpp"

#include <ctime>
#include <optional>

namespace veltrin::testing {

class Zone {
public:
    explicit Zone(const char* name)
    {
        m_variable.emplace("TZ", name);
        tzset();
    }
    ~Zone()
    {
        m_variable.reset();
        tzset();
    }
    Zone(const Zone&) = delete;
    Zone& operator=(const Zone&) = delete;

private:
    std::optional<EnvironmentVariable> m_variable;
};

} // namespace veltrin::testing
