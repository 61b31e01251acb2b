#include "format/full/reflow/mod.hpp"

namespace kelvarine {

ReflowResult reflow_statement(const ReflowContext& context, const LogicalStatement& statement,
                              const StatementPlan& plan, LineRange current, std::span<const std::string> realigned,
                              bool marked) {
    (void)plan;
    (void)current;
    (void)realigned;
    (void)marked;
    ReflowResult result;
    result.line = statement.first_line;
    const std::vector<std::string>& lines = context.entry.lines;
    for (std::uint64_t i = statement.first_line; i < statement.end_line && i < lines.size(); ++i) {
        result.lines.push_back(lines[i]);
    }
    return result;
}

std::optional<std::string> normalize_sentinel_statement(std::span<const std::string> lines,
                                                        std::span<const SourceLine> source_lines,
                                                        std::uint64_t first, std::uint64_t end) {
    (void)lines;
    (void)source_lines;
    (void)first;
    (void)end;
    return std::nullopt;
}

}  // namespace kelvarine
