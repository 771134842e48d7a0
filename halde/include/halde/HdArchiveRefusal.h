#pragma once

#include <string>

#include <boost/archive/archive_exception.hpp>

namespace halde {

// A block refused by a checked reader, with its reason. Boost's own
// exception keeps a text only for a few of its codes and answers "unknown
// derived exception" for the rest, so a refusal would reach the log without
// what was wrong; this one answers "<field path>: <fault>". The field path
// is the names of the named members around the refused value, outermost
// first, joined by "." (empty for a value read without a name). It is a
// Boost archive exception, so every handler of those catches it.
class HdArchiveRefusal final : public boost::archive::archive_exception {
public:
    HdArchiveRefusal(exception_code code, const char* fault)
        : boost::archive::archive_exception(code), m_Fault(fault ? fault : "")
    {
        m_Text = m_Fault;
    }

    // Puts the name of an enclosing member in front of the path.
    void AddOuterField(const char* name)
    {
        if (!name || *name == '\0') return;
        m_Field = m_Field.empty() ? std::string(name) : std::string(name) + "." + m_Field;
        m_Text = m_Field + ": " + m_Fault;
    }

    const std::string& GetField() const noexcept { return m_Field; }
    const std::string& GetFault() const noexcept { return m_Fault; }
    const char* what() const noexcept override { return m_Text.c_str(); }

private:
    std::string m_Fault;
    std::string m_Field;
    std::string m_Text;
};

} // namespace halde
