#pragma once
// What a fatal stop raised inside a test body says, for comparing failures as plain values.

#include "Vexlin/Core/Fatal.hpp"

#include <functional>
#include <string>

namespace TestSupport {

struct Failure {
    bool raised = false;
    Vexlin::FailureKind kind = Vexlin::FailureKind::Error;
    std::string message;
};

// The Fatal that `body` raises.
inline Failure failure(const std::function<void()>& body)
{
    try {
        body();
    } catch (const Vexlin::Fatal& f) {
        return {true, f.kind(), f.message()};
    }
    return {};
}

// The message of the Fatal that `body` raises, or "no failure".
inline std::string fatalMessage(const std::function<void()>& body)
{
    Failure f = failure(body);
    return f.raised ? f.message : "no failure";
}

} // namespace TestSupport
