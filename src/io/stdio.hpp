// The roads that format exactly one text on the calling thread and write the
// result to standard output: standard input (with its last-indentation
// answers) and --stdout for a single target file, which is never written.
// Relies on format_source and the declined-wrap report of format_targets;
// a formatting failure prints nothing on standard output.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "analysis/project/context.hpp"
#include "base/result.hpp"
#include "format/format_source.hpp"
#include "io/format_targets.hpp"
#include "io/mod.hpp"
#include "io/run.hpp"
#include "io/run_options.hpp"

namespace kelvarine {

// Prints the output's declined-wrap diagnostics, then on standard output the
// text, or with a query one number and a line feed: the last indentation for
// LastIndent, the last usable line for LastUsable and Both. Status 0 or the
// write error.
Result<int, RunError> emit_stdin_result(RunStreams& streams, std::optional<LastQuery> last_query,
                                        const FormatOutput& output, std::optional<std::string_view> path,
                                        std::optional<std::string_view> base);

// --stdout: the single target formatted (or, when fixed form, unchanged) on
// standard output, even when nothing changed. Status 0, a located formatting
// error, or the write error. `limits` bound the settling loops (lowered only
// by a test).
Result<int, RunError> format_stdout_target(const RunInputs& inputs, RunStreams& streams,
                                           const FormatLimits& limits = {});

// The facts standard input is formatted with: the text's own `facts` for an
// unnamed text, one without INCLUDE lines, or one whose path the project
// registered with the same content; otherwise the facts with its INCLUDE lines
// expanded from the directory of `stdin_path`, read afresh.
SourceFacts stdin_facts_to_format(const std::optional<std::string>& stdin_path, const ProjectContext& context,
                                  const SourceFacts& facts);

// Standard input on the main road, after the loaded set and the context are
// built: formats `text` and emits it. `stdin_facts` are the text's own facts,
// present in every mode but indent-only. `facts_used`, a test seam, sees the
// facts chosen by stdin_facts_to_format before the text is formatted;
// `limits` bound the settling loops (lowered only by a test).
Result<int, RunError> format_stdin_full(const RunOptions& options, const RunSelection& selection,
                                        std::string_view text, const ProjectContext& context,
                                        const std::optional<SourceFacts>& stdin_facts, RunStreams& streams,
                                        const std::function<void(const SourceFacts&)>& facts_used = {},
                                        const FormatLimits& limits = {});

}  // namespace kelvarine
