// The layout post-pass of full mode and the steps that finish its lines:
// `run_layout_post` re-indents a normalized text, aligns declarations and
// trailing comments, spaces program units, caps blank lines, trims trailing
// blanks, cuts over-long divider comments and drops empty lines at the end;
// it runs a second time only when declaration alignment changed a line's
// length. Keeps a map from the input's lines to the output's. Reads only its
// arguments; fails only where the indent engine or alignment fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/format_error.hpp"
#include "base/result.hpp"
#include "base/settings.hpp"
#include "format/engine.hpp"
#include "format/format_output.hpp"
#include "source/syntax.hpp"
#include "transform/document.hpp"
#include "transform/passes/pass.hpp"
#include "transform/passes/layout_post/alignment.hpp"
#include "transform/passes/layout_post/lines.hpp"

namespace kelvarine {

// Removes the blanks and tabs at the ends of the lines, never cutting into a
// character string or Hollerith constant that runs to the end of a line (the
// literals continued from line to line judged as the line scans judge them).
// Never changes the number of lines.
void trim_trailing_whitespace(EditableLines lines);

// Cuts to `line_length` bytes every comment line longer than that whose text
// after its '!' (and blanks) is one byte repeated, from a column below the
// cut, at least three times.
void cut_divider_comments(EditableLines lines, std::uint64_t line_length);

// A comment line longer than `line_length` whose text after '!' is one byte
// repeated, at least three times, starting within the line length: the
// divider the wrapping road cuts to the line length.
bool is_divider_comment(std::string_view line, std::uint64_t line_length);

// What the post-pass hands back.
struct LayoutPostResult {
    Document document;                   // the laid-out text; keep_line_endings off
    std::vector<DeclinedWrap> declined;  // from the last re-indentation
    std::uint64_t last_indent = 0;       // of the last re-indentation
    std::uint64_t last_usable = 1;       // 1-based number of that line in `document`
    LineMap line_map;                    // each input line to its line in `document` (over both runs)
};

// The layout post-pass over `document` (not changed) with `settings`.
// `alignment_pass_cap` bounds each alignment's passes (see align_declarations).
Result<LayoutPostResult, FormatError> run_layout_post(const Document& document, const Settings& settings,
                                                      std::uint64_t alignment_pass_cap = kAlignmentPassCap);

// A text re-indented, then its declarations and trailing comments aligned:
// the lines the wrapping stage measures, and where the post-pass's first run
// over the same text would stand before it spaces units and caps blanks.
struct RealignedText {
    Document document;                  // the aligned lines; as document_from_text sets its flags
    FormatOutput indented;              // the re-indentation's report, its text moved out
    bool declarations_resized = false;  // the declaration alignment changed a line's length
};

// `text` re-indented and aligned with `settings`; fails where the indent
// engine or alignment fails. `report`, when given, is filled from the
// re-indentation's walk.
Result<RealignedText, FormatError> realign_text(std::string_view text, const Settings& settings,
                                                std::uint64_t alignment_pass_cap = kAlignmentPassCap,
                                                IndentProbe* report = nullptr);

// realign_text of `text`, its re-indentation taking the classes `hints`
// holds (see format_indent_only): the same result.
Result<RealignedText, FormatError> realign_text(std::string_view text, const Settings& settings,
                                                std::uint64_t alignment_pass_cap, const ClassHints& hints);

// realign_text of the text the engine re-indented into `indented` (its
// lines as reindent_with_earlier_classes gives them): those lines aligned.
Result<RealignedText, FormatError> realign_indented(Result<RealignedText, FormatError> indented,
                                                    const Settings& settings, std::uint64_t alignment_pass_cap);

// The classes of the segments of a view, each statement's at the line it
// starts at: what ClassHints read of a view, the rest of it released (see
// release_all_but_segments), its statements down to their segment lists.
struct EarlierClasses {
    std::vector<std::uint64_t> first_lines;                // of each statement of the view
    std::vector<OneInPlace<StatementSegment>> segments;    // of each statement of the view
    // What is left of the view: the classes, and the bytes the segments view.
    SyntaxView kept;

    ClassHints hints() const { return ClassHints{first_lines, segments, kept.classes}; }
};

// The classes of the view `earlier` holds, its current analysis's or else
// the last one it dropped; nothing when it holds none. `earlier` is emptied.
std::optional<EarlierClasses> earlier_classes(AnalysisSnapshot& earlier);

// format_indent_only of `text`, its re-indentation taking `classes` (of a
// view of that text or of one before a few edits) where a statement recurs at
// its line (see ClassHints): the same result.
Result<FormatOutput, FormatError> indent_with_earlier_classes(std::string_view text, const Settings& settings,
                                                              const EarlierClasses& classes);

// The LF text of `document` re-indented, its re-indentation taking the
// classes of the segments of the view `earlier` holds, of that text or of one
// before a few edits, where a statement recurs at its line (see ClassHints):
// the engine's lines and report as format_indent_only gives them, not yet
// aligned. `earlier` is emptied, and of its view only the segments are kept,
// before that text is made.
Result<RealignedText, FormatError> reindent_with_earlier_classes(const Document& document, AnalysisSnapshot& earlier,
                                                                 const Settings& settings,
                                                                 IndentProbe* report = nullptr);

// realign_text of the text `collected` holds, from the statements and classes
// collected already (see format_indent_only): the same result.
Result<RealignedText, FormatError> realign_text(const CollectedText& collected, const Settings& settings,
                                                std::uint64_t alignment_pass_cap,
                                                IndentProbe* report = nullptr);

// The layout post-pass over `document` when `realigned` is already
// realign_text(document_lf_text(document)) with the same settings and cap:
// the same result as the pass above, without re-indenting and realigning
// the same lines again.
Result<LayoutPostResult, FormatError> run_layout_post(const Document& document, RealignedText realigned,
                                                      const Settings& settings,
                                                      std::uint64_t alignment_pass_cap = kAlignmentPassCap);

// The layout post-pass over `document`, its re-indentation taking the
// statements and classes of `analysis` when that is an analysis of exactly
// the document's text, else the classes of its segments (see
// reindent_with_earlier_classes): the same result as the pass above. The
// analysis is emptied, as soon as the re-indentation has read it.
Result<LayoutPostResult, FormatError> run_layout_post(const Document& document, AnalysisSnapshot& analysis,
                                                      const Settings& settings,
                                                      std::uint64_t alignment_pass_cap = kAlignmentPassCap);

}  // namespace kelvarine
