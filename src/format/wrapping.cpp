#include "format/wrapping.hpp"

namespace kelvarine {

std::string_view wrap_decision_name(WrapDecision decision) {
    switch (decision) {
        case WrapDecision::Fits: return "Fits";
        case WrapDecision::NoSafeBreak: return "NoSafeBreak";
        case WrapDecision::ContinuedLiteral: return "ContinuedLiteral";
        case WrapDecision::Hollerith: return "Hollerith";
    }
    return "Fits";
}

}  // namespace kelvarine
