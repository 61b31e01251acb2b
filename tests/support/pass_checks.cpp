/*
 * Runs each structure pass alone on a Document built from a text and checks what the header lists:
 * the reported outcome matches how lines and endings changed, only the pass's own bytes move, line
 * counts and endings stay where the table says they must, parentheses removal keeps every
 * statement part's bracket balance, and a second run changes nothing. run_checked_pass is the
 * single dispatch point. Passes that read a syntax view get a fresh analysis of the Document as it
 * then stands, so run_structure_steps can chain passes and each one sees the output of the one
 * before. A text that cannot be analysed gives no outcome and is skipped, not reported.
 */
#include "support/pass_checks.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/scope.hpp"
#include "base/settings.hpp"
#include "source/syntax.hpp"
#include "source/tokens.hpp"
#include "transform/document.hpp"
#include "transform/passes/canonical_end.hpp"
#include "transform/passes/conditional_continuations.hpp"
#include "transform/passes/semicolons.hpp"
#include "transform/passes/structure.hpp"

namespace kelvarine::test {
namespace {

// The syntax view and scope tree of one Document's LF text, built together so a pass that reads
// both sees the same state.
struct Analysis {
    SyntaxView syntax;
    ScopeTree scopes;
};

// None when build_syntax_view fails; the scope tree is built only from a view that succeeded.
std::optional<Analysis> analyse(const Document& document) {
    Result<SyntaxView, FormatError> view = build_syntax_view(document_lf_text(document));
    if (!view) return std::nullopt;
    ScopeTree scopes = build_scope_tree(*view);
    return Analysis{std::move(view).value(), std::move(scopes)};
}

// One tag per checked pass. The normalize and canonicalize forms of modernize_declarations are
// separate tags because they run under different settings and are allowed different bytes.
enum class CheckedPass : std::uint8_t {
    Rejoin,
    Parens,
    Sentinel,
    Semicolons,
    ModernizeNormal,
    ModernizeCanonical,
    TerminalReturn,
    EndCompletion,
};

// The given mode with modernize_decls and refactor_end set; every pass here that takes settings
// runs under these.
Settings pass_settings(FormatMode mode) {
    Settings settings;
    settings.mode = mode;
    settings.modernize_decls = true;
    settings.refactor_end = true;
    return settings;
}

// Drops the error so that passes returning a Result fit the same optional return as passes
// returning a PassOutcome directly.
std::optional<PassOutcome> outcome_of(Result<PassOutcome, FormatError> result) {
    if (!result) return std::nullopt;
    return *result;
}

// The pass's outcome, or none when it could not run (a text too large to parse).
std::optional<PassOutcome> run_checked_pass(CheckedPass pass, Document& d) {
    // The passes that read no analysis return from this first switch, so an unparsable text never
    // stops them; the rest fall through to the analysis built below.
    switch (pass) {
        case CheckedPass::Rejoin:
            return rejoin_split_names(d);
        case CheckedPass::Parens:
            return remove_redundant_parens(d);
        case CheckedPass::Sentinel:
            return outcome_of(add_sentinel_blank(d));
        case CheckedPass::EndCompletion:
            return outcome_of(complete_end_statements(d, pass_settings(FormatMode::CanonicalizeOnly)));
        case CheckedPass::Semicolons:
        case CheckedPass::ModernizeNormal:
        case CheckedPass::ModernizeCanonical:
        case CheckedPass::TerminalReturn:
            break;
    }
    // Built only after any earlier passes on `d`, so it reflects the Document as it now stands.
    const std::optional<Analysis> analysis = analyse(d);
    if (!analysis) return std::nullopt;
    switch (pass) {
        case CheckedPass::Semicolons:
            return normalize_semicolons(d, analysis->syntax);
        case CheckedPass::ModernizeNormal:
            return modernize_declarations(d, analysis->syntax, pass_settings(FormatMode::NormalizeOnly));
        case CheckedPass::ModernizeCanonical:
            return modernize_declarations(d, analysis->syntax, pass_settings(FormatMode::CanonicalizeOnly));
        case CheckedPass::TerminalReturn:
            return remove_terminal_return(d, analysis->syntax, analysis->scopes);
        case CheckedPass::Rejoin:
        case CheckedPass::Parens:
        case CheckedPass::Sentinel:
        case CheckedPass::EndCompletion:
            break;
    }
    // Reached only for a tag that neither switch handles.
    return std::nullopt;
}

// The bytes a pass may add or remove; every other byte stays in its order.
std::string without_bytes(std::string_view text, std::string_view bytes) {
    // Keeps, in order, every byte not in `bytes`. For example, with bytes "()" the text "x = (1)"
    // gives "x = 1", the same as the text "x = 1", so a pass that removes only those bytes
    // compares equal.
    std::string kept;
    for (const char c : text) {
        if (bytes.find(c) == std::string_view::npos) kept.push_back(c);
    }
    return kept;
}

// The '(' less the ')' in the code of each statement part between ';'
// separators, part by part: removing a redundant pair keeps every one, where
// pairing brackets of two statements would not.
std::optional<std::vector<std::int64_t>> part_bracket_balances(const Document& document) {
    // None when the document cannot be analysed, so two unanalysable documents compare equal.
    const std::optional<Analysis> analysis = analyse(document);
    if (!analysis) return std::nullopt;
    std::vector<std::int64_t> balances;
    for (const LogicalStatement& statement : analysis->syntax.statements) {
        for (const StatementSegment& segment : statement.segments) {
            std::int64_t balance = 0;
            // A fresh tokenizer state for each segment, so state left by one part does not carry
            // into the next count. For example, "a = (b + (c))" gives 0 and a part "f(x" gives 1.
            TokenizerState state;
            for (const LineToken& token : tokenize_line(segment.text, state)) {
                if (token.kind == TokenKind::OpenParen) ++balance;
                if (token.kind == TokenKind::CloseParen) --balance;
            }
            balances.push_back(balance);
        }
    }
    return balances;
}

// One row of the check table: the pass, its name (used as the prefix of each failure message) and
// the properties it is held to.
struct PassCheck {
    std::string_view name;
    CheckedPass pass;
    std::string_view touched;  // the bytes the pass may add or remove; empty: any
    bool count_kept;           // the line count never changes
    // Whether a second run on a changed result must report Unchanged; parentheses removal and
    // terminal RETURN removal are exempt.
    bool idempotent;
};

// Each row runs once per text, in this order, on a fresh Document of the input. An empty touched
// set skips the byte comparison.
constexpr PassCheck kChecks[] = {
    {"rejoin_split_names", CheckedPass::Rejoin, "& \t\r\n", false, true},
    {"remove_redundant_parens", CheckedPass::Parens, "()", true, false},
    {"add_sentinel_blank", CheckedPass::Sentinel, " ", true, true},
    {"normalize_semicolons", CheckedPass::Semicolons, ";", false, true},
    {"modernize_declarations (normalize)", CheckedPass::ModernizeNormal, ": \t", true, true},
    {"modernize_declarations (canonicalize)", CheckedPass::ModernizeCanonical, ": ", true, true},
    {"remove_terminal_return", CheckedPass::TerminalReturn, "", false, false},
    {"complete_end_statements", CheckedPass::EndCompletion, "", true, true},
};

void check_pass(const PassCheck& check, std::string_view data, std::vector<std::string>& failures) {
    Document document = document_from_text(data);
    document.keep_line_endings = true;
    // A copy taken before the run, the baseline for every comparison below.
    const Document before = document;
    const std::optional<PassOutcome> outcome = run_checked_pass(check.pass, document);
    // A text the pass cannot run on adds no failure.
    if (!outcome) return;
    const std::string prefix = std::string(check.name) + ": ";
    if (document.lines.size() != document.endings.size()) failures.push_back(prefix + "the ending list lost count");
    if (!document.keep_line_endings) failures.push_back(prefix + "the keep-line-endings flag was cleared");
    const bool changed = document.lines != before.lines || document.endings != before.endings;
    // text_changed must be true exactly when the lines or the ending list differ.
    if (changed != text_changed(*outcome)) failures.push_back(prefix + "the outcome does not say what changed");
    const bool count_changed = document.lines.size() != before.lines.size();
    // LinesAddedOrRemoved must be reported exactly when the line count changed, and no other
    // outcome then.
    if (count_changed != (*outcome == PassOutcome::LinesAddedOrRemoved)) {
        failures.push_back(prefix + "the outcome does not say whether lines went");
    }
    if (check.count_kept && count_changed) failures.push_back(prefix + "the line count changed");
    if (document.lines.size() > before.lines.size()) failures.push_back(prefix + "lines were added");
    const std::string input = render_document(before);
    const std::string output = render_document(document);
    // Compares the two renderings with the pass's own bytes removed from both, so any other byte
    // added, dropped or reordered shows.
    if (!check.touched.empty() && without_bytes(input, check.touched) != without_bytes(output, check.touched)) {
        failures.push_back(prefix + "bytes other than its own changed");
    }
    if (check.count_kept) {
        // Endings are paired by index only when the line count is held fixed; after a removal the
        // indices would no longer match.
        for (std::size_t i = 0; i < document.endings.size() && i < before.endings.size(); ++i) {
            if (document.endings[i] != before.endings[i]) {
                failures.push_back(prefix + "a line ending changed");
                break;
            }
        }
    }
    // Only for the parentheses pass, and only when it changed something, so other rows skip the
    // two extra analyses.
    const bool parens_moved = check.pass == CheckedPass::Parens && changed;
    if (parens_moved && part_bracket_balances(before) != part_bracket_balances(document)) {
        failures.push_back(prefix + "a statement's brackets no longer balance as before");
    }
    // An unchanged first run already shows a fixed point. A second run that cannot run at all is
    // not reported.
    if (!check.idempotent || !changed) return;
    Document again = document;
    const std::optional<PassOutcome> second = run_checked_pass(check.pass, again);
    if (second && *second != PassOutcome::Unchanged) failures.push_back(prefix + "a second run changed the text again");
}

}  // namespace

// The Document keeps its own line endings only in the two canonicalize modes.
std::optional<std::string> run_structure_steps(std::string_view text, FormatMode mode) {
    Document document = document_from_text(text);
    const bool canonicalize = mode == FormatMode::CanonicalizeOnly || mode == FormatMode::CanonicalizeAndIndent;
    document.keep_line_endings = canonicalize;
    const auto run = [&](CheckedPass pass) { return run_checked_pass(pass, document).has_value(); };
    // The && chain stops at the first pass that cannot run, and the function then gives none.
    const bool ran = canonicalize ? run(CheckedPass::Parens) && run(CheckedPass::Semicolons) &&
                                        run(CheckedPass::ModernizeCanonical) && run(CheckedPass::EndCompletion)
                                  : run(CheckedPass::Sentinel) && run(CheckedPass::Rejoin) && run(CheckedPass::Parens) &&
                                        run(CheckedPass::Semicolons) && run(CheckedPass::ModernizeNormal) &&
                                        run(CheckedPass::TerminalReturn);
    if (!ran) return std::nullopt;
    return render_document(document);
}

std::vector<std::string> check_structure_passes(std::string_view data) {
    std::vector<std::string> failures;
    // Screens out unparsable text once, so no row runs and no failures come back for it.
    if (!analyse(document_from_text(data))) return failures;
    for (const PassCheck& check : kChecks) check_pass(check, data, failures);
    return failures;
}

}  // namespace kelvarine::test
