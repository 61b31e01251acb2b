// Properties of the indent-only engine over the fixtures, the sample sources
// and seeded generated texts; what its walk reports beside the text.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "classify/classifier.hpp"
#include "format/engine.hpp"
#include "format/planner.hpp"
#include "source/buffer.hpp"
#include "source/logical_statement.hpp"
#include "source/regions.hpp"
#include "source/syntax.hpp"
#include "support/corpus_files.hpp"
#include "support/fixtures.hpp"
#include "support/format_properties.hpp"
#include "support/test_paths.hpp"

namespace kelvarine {
namespace {

// A named text the properties run over: the name only labels failure messages, and the text is
// either a file's contents or a generated text.
struct Sample {
    std::string name;
    std::string text;
};

// Lowercases the extension with ascii_lower before comparing, so ".F90" and ".f90" both match; a
// path without an extension yields an empty string, which matches no entry.
bool is_fortran_name(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    for (char& c : ext) c = ascii_lower(c);
    // Extensions are compared whole, so ".f" matches only itself and not longer names that begin
    // with it.
    for (const char* known : {".f90", ".f95", ".f03", ".f08", ".f18", ".f23", ".fpp", ".pf", ".f"}) {
        if (ext == known) return true;
    }
    return false;
}

// Gathers the Fortran-named files under the fixtures and examples directories, searched
// recursively. Their order is whatever the directory iteration gives, which the standard leaves
// unspecified.
std::vector<Sample> sample_files() {
    std::vector<Sample> samples;
    for (const std::string& dir : {test::test_dir() + "/fixtures", test::test_dir() + "/../examples"}) {
        // A missing directory is skipped here; constructing a recursive_directory_iterator on a
        // path that does not exist would throw instead.
        if (!std::filesystem::is_directory(dir)) continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
            if (entry.is_regular_file() && is_fortran_name(entry.path())) {
                // The full path is kept as the name so a failing property points straight at the
                // file.
                samples.push_back({entry.path().string(), test::read_file(entry.path().string())});
            }
        }
    }
    return samples;
}

// A random free-form text with nested units and constructs, messy
// indentation, comments, continuations, literals, labels, directives and
// mixed line endings.
class TextGenerator {
public:
    // All randomness comes from this engine, so a given seed produces the same sequence of texts
    // within one build; a new generator per seed keeps the samples independent of each other.
    explicit TextGenerator(unsigned seed) : rng_(seed) {}

    // Builds one text from scratch: out_ is cleared, the CRLF choice is made for the whole text,
    // then one to three units are generated at depth 0. Calling it again on the same generator
    // continues the random sequence and gives a different text.
    std::string text() {
        out_.clear();
        // One text in four uses CRLF on every line; the rest still get a CRLF on about one line in
        // ten (see line()), so endings are mixed.
        crlf_ = pick(4) == 0;
        const int units = 1 + pick(3);
        for (int u = 0; u < units; ++u) unit(0);
        // In one text of three every trailing LF and CR is stripped, not just the last terminator,
        // so trailing blank lines go too and the last line ends without any terminator.
        if (pick(3) == 0 && !out_.empty()) {
            // no final newline
            while (!out_.empty() && (out_.back() == '\n' || out_.back() == '\r')) out_.pop_back();
        }
        return out_;
    }

private:
    // Maps the next engine output into 0..n-1 by remainder; n must be at least 1.
    int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }

    // Leading whitespace is drawn independently of nesting depth, from none up to nine blanks,
    // with tabs and mixes, so the input's indentation carries no information the engine could rely
    // on.
    std::string lead() {
        static const char* const leads[] = {"", " ", "  ", "   ", "\t", "      ", " \t ", "         "};
        return leads[pick(8)];
    }
    // A name is a letter from a to f followed by a digit from 0 to 8, such as "c5"; the small
    // alphabet makes the same name recur within one text.
    std::string name() { return std::string(1, static_cast<char>('a' + pick(6))) + std::to_string(pick(9)); }

    // Every generated line goes through here, so the per-text CRLF choice and the one-in-ten
    // random CRLF apply to all of them.
    void line(const std::string& body) {
        out_ += body;
        out_ += (crlf_ || pick(10) == 0) ? "\r\n" : "\n";
    }

    // Each literal stresses the tokenizer differently: a doubled apostrophe inside an apostrophe
    // string, doubled quotes and a '!' that must not start a comment, a Hollerith constant whose
    // counted characters include blanks, '&' and ';' inside a string, and an empty string.
    std::string literal() {
        switch (pick(5)) {
            case 0: return "'it''s  a   test'";
            case 1: return "\"say \"\"hi\"\"  !  not a comment\"";
            case 2: return "4Hab  c";
            case 3: return "'  & semi; colon '";
            default: return "''";
        }
    }

    // Expressions mix extra blanks, a tab inside an array constructor, nested calls and the older
    // (/ /) constructor, so whitespace reduction has something to remove around them.
    std::string expression() {
        switch (pick(6)) {
            case 0: return name() + " + " + name();
            case 1: return "f(" + name() + ",   g(" + name() + ", 2))";
            case 2: return literal();
            case 3: return "[1, 2,\t3]";
            case 4: return "(/ 1, 2 /)";
            default: return std::to_string(pick(100));
        }
    }

    // Picks one of thirteen single statements; depth only shows up in the comment text. Several
    // cases span two or three lines: a continued call, possibly with a comment line in between,
    // and a string split across lines.
    void simple(int depth) {
        switch (pick(13)) {
            case 0: line(lead() + "! comment   " + std::to_string(depth) + "  "); break;
            case 1: line("! column one"); break;
            case 2: line(pick(2) ? "" : "   \t "); break;
            case 3: line(lead() + name() + " = " + expression() + "   ! trailing  "); break;
            case 4:
                line(lead() + "call s(" + expression() + ", &");
                if (pick(2)) line(lead() + "! between");
                // The continuation line ends in three blanks so trailing-blank trimming is
                // exercised, and it starts with "& " only half of the time.
                line(lead() + (pick(2) ? "& " : "") + expression() + ")   ");
                break;
            case 5: line(lead() + name() + " = 1;  " + name() + " = " + literal()); break;
            case 6:
                line(lead() + "x = 'split   &");
                // Without a leading '&' the continued string resumes in column 1, so these five
                // blanks are characters of the string and must survive re-indentation byte for
                // byte.
                line(pick(2) ? lead() + "&  string'" : "     string'");
                break;
            case 7: line(lead() + "!$ " + name() + " = omp_get_num_threads()"); break;
            case 8: line(lead() + "!$omp parallel"); break;
            case 9: line(lead() + "print *, " + literal() + ", " + expression()); break;
            // The Hollerith count in "4habcd" takes exactly the four characters after the H, so
            // what follows them is ordinary code again.
            case 10: line(lead() + "y = 4habcd + " + name()); break;
            case 11: line(lead() + "#define M" + std::to_string(pick(5)) + " 1"); break;
            default: line(lead() + "integer :: " + name() + ", " + name() + "   ! decl"); break;
        }
    }

    // Generates one to four items; below depth 6 each item is a nested construct with probability
    // one in three, otherwise a simple statement, so recursion always stops at depth 6.
    void body(int depth) {
        const int n = 1 + pick(4);
        for (int i = 0; i < n; ++i) {
            if (depth < 6 && pick(3) == 0) {
                construct(depth + 1);
            } else {
                simple(depth);
            }
        }
    }

    // Each case writes a block construct together with its closing line, using both spellings "end
    // if"/"endif" and "end do"/"enddo", a named DO closed by "end do outer", and a WHERE whose
    // ELSEWHERE part is empty.
    void construct(int depth) {
        switch (pick(10)) {
            case 0:
                line(lead() + "if (" + name() + " > 0) then");
                body(depth);
                if (pick(2)) {
                    line(lead() + "else if (" + name() + ") then");
                    body(depth);
                }
                line(lead() + "else");
                body(depth);
                line(lead() + (pick(2) ? "end if" : "endif"));
                break;
            case 1:
                line(lead() + "do i = 1, n");
                body(depth);
                line(lead() + "end do");
                break;
            case 2: {
                // The label falls between 10 and 89; both DO statements name it, so the single
                // labelled statement after the body ends both loops, and lead() may keep that
                // label out of column 1.
                const std::string label = std::to_string(10 + pick(80));
                line(lead() + "do " + label + " i = 1, n");
                line(lead() + "do " + label + " j = 1, n");
                body(depth);
                line(lead() + label + (pick(2) ? " continue" : " x = x + 1"));
                break;
            }
            case 3:
                line(lead() + "select case (" + name() + ")");
                line(lead() + "case (1)");
                body(depth);
                line(lead() + "case default");
                body(depth);
                line(lead() + "end select");
                break;
            case 4:
                line(lead() + "where (" + name() + " > 0)");
                body(depth);
                line(lead() + "elsewhere");
                line(lead() + "end where");
                break;
            case 5:
                line(lead() + "outer: do while (" + name() + ")");
                body(depth);
                line(lead() + "end do outer");
                break;
            // Each preprocessor branch opens a DO while a single "end do" after #endif closes it,
            // so the construct balances only when one branch is counted.
            case 6:
                line("#ifdef DEBUG");
                line(lead() + "do k = 1, 2");
                line("#else");
                line(lead() + "do k = 2, 1, -1");
                line("#endif");
                body(depth);
                line(lead() + "end do");
                break;
            case 7:
                line(lead() + "associate (z => " + name() + ")");
                body(depth);
                line(lead() + "end associate");
                break;
            case 8:
                line(lead() + "block");
                body(depth);
                line(lead() + "end block");
                break;
            default:
                line(lead() + "do while (.true.)");
                body(depth);
                line(lead() + "enddo");
                break;
        }
    }

    // Chooses a module, a subroutine, a function or a program. Modules hold a derived type, an
    // interface and a CONTAINS part; the END of a unit is sometimes a bare "end", and the function
    // closes with the labelled "100 end function".
    void unit(int depth) {
        const std::string n = name();
        switch (pick(4)) {
            case 0:
                line(lead() + "module " + n);
                line(lead() + "type :: t" + n);
                line(lead() + "integer :: k");
                line(lead() + "end type");
                line(lead() + "interface g" + n);
                line(lead() + "module procedure p" + n);
                line(lead() + "end interface");
                line(lead() + "contains");
                // Units nest under CONTAINS only while depth is below 2: depth 0 calls unit(1),
                // which may call unit(2), and that one stops.
                if (depth < 2) unit(depth + 1);
                line(lead() + (pick(2) ? "end module " + n : "end"));
                break;
            case 1:
                line(lead() + "subroutine " + n + "(a, &");
                // The second line of the dummy list has no leading '&' and starts with the lead
                // plus five blanks, so the engine has to recompute its position as a continuation
                // line.
                line(lead() + "     b)");
                body(depth);
                line(lead() + (pick(2) ? "end subroutine " + n : "end"));
                break;
            case 2:
                line(lead() + "function " + n + "(x) result(r)");
                body(depth);
                line(lead() + "100 end function");
                break;
            default:
                line(lead() + "program " + n);
                body(depth);
                line(lead() + "end program " + n);
                break;
        }
    }

    // Seeded once in the constructor and advanced by every pick(), so the texts depend on the
    // order in which the calls are made.
    std::mt19937 rng_;
    // The text under construction; text() clears it and returns a copy.
    std::string out_;
    // Chosen once per text in text() and read by every line().
    bool crlf_ = false;
};

// The sample files plus 150 generated texts from seeds 1 to 150. Everything is rebuilt on each
// call, so each test reads the files again.
std::vector<Sample> all_samples() {
    std::vector<Sample> samples = sample_files();
    for (unsigned seed = 1; seed <= 150; ++seed) {
        samples.push_back({"generated seed " + std::to_string(seed), TextGenerator(seed).text()});
    }
    return samples;
}

// A setting under test, with flags saying which properties hold for it.
struct Variant {
    const char* name;
    Settings settings;
    // When false, the blanks-only property is skipped, because the settings may add or change text
    // outside literals.
    bool text_preserving;      // only whitespace may change
    // When false, the indentation-blindness property is skipped, because the output keeps some of
    // the input's own leading blanks.
    bool indentation_blind = true;  // the input's indentation of code lines does not matter
};

// Seven variants, each starting from plain indent-only settings and changing a few fields.
// Refactor-end may rewrite END statements, so it is not text-preserving; the inline-labels and
// indent-disabled variants keep input indentation, so they are not indentation-blind.
std::vector<Variant> variants() {
    Settings plain;
    plain.mode = FormatMode::IndentOnly;
    Settings aligned = plain;
    aligned.align_paren = 1;
    aligned.reduce_whitespace = 1;
    Settings narrow = plain;
    narrow.indent_do = 2;
    narrow.indent_if = 4;
    narrow.indent_case = 1;
    // A low cap, combined with the reduced per-construct widths above, tests the limit in the
    // nested generated texts.
    narrow.max_indent = 7;
    narrow.indent_ampersand = true;
    Settings no_openmp = plain;
    no_openmp.openmp = false;
    no_openmp.indent_contains_restart = true;
    Settings refactor = plain;
    refactor.refactor_end = true;
    refactor.refactor_end_upcase = true;
    Settings inline_labels = plain;
    inline_labels.label_left = false;
    inline_labels.continuation_enabled = false;
    Settings disabled = plain;
    disabled.indent_enabled = false;
    disabled.reduce_whitespace = 1;
    return {{"plain", plain, true},
            {"aligned", aligned, true},
            {"narrow", narrow, true},
            {"no-openmp", no_openmp, true},
            {"refactor-end", refactor, false},
            // continuation lines keep their own indentation here
            {"inline-labels", inline_labels, true, false},
            {"indent-disabled", disabled, true, false}};
}

// A failing run is recorded as a test failure and returns an empty string, so the loops carry on
// with the remaining samples instead of stopping.
std::string format_text(const std::string& text, const Settings& settings) {
    auto result = format_indent_only(text, settings);
    EXPECT_TRUE(result.ok());
    return result.ok() ? result->text : std::string();
}

// One line of a text: its bytes without the terminator, plus the terminator, which is "\n",
// "\r\n", or empty for a last line that has none.
struct SplitLine {
    std::string text;
    std::string ending;
};

// Splits on LF only; a CR directly before the LF moves into the ending and any other CR stays in
// the text. For example, "a\r\nb" gives {"a", "\r\n"} and {"b", ""}. A final LF adds no empty
// entry, and empty text gives no lines.
std::vector<SplitLine> split_lines(const std::string& text) {
    std::vector<SplitLine> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t lf = text.find('\n', start);
        if (lf == std::string::npos) {
            lines.push_back({text.substr(start), ""});
            break;
        }
        std::string body = text.substr(start, lf - start);
        std::string ending = "\n";
        if (!body.empty() && body.back() == '\r') {
            body.pop_back();
            ending = "\r\n";
        }
        lines.push_back({body, ending});
        start = lf + 1;
    }
    return lines;
}

// The content properties are the shared ones of the corpus and the fuzz
// target (tests/support/format_properties.hpp).
TEST(EngineProperty, FormattingTwiceEqualsOnce) {
    // Formats each sample once, then hands that output and the same settings to the shared
    // idempotence check, which reports a message only when formatting it again changes it.
    for (const Variant& variant : variants()) {
        for (const Sample& sample : all_samples()) {
            const std::string once = format_text(sample.text, variant.settings);
            const auto failure = test::check_idempotent(once, variant.settings);
            EXPECT_FALSE(failure) << variant.name << ": " << sample.name << ": " << *failure;
        }
    }
}

// Only text-preserving variants qualify; the check compares input with output and allows nothing
// but blank and tab changes outside literals.
TEST(EngineProperty, OnlyBlanksAndTabsOutsideLiteralsChange) {
    for (const Variant& variant : variants()) {
        if (!variant.text_preserving) continue;
        for (const Sample& sample : all_samples()) {
            const std::string output = format_text(sample.text, variant.settings);
            const auto failure = test::check_blanks_only_changed(sample.text, output);
            EXPECT_FALSE(failure) << variant.name << ": " << sample.name << ": " << *failure;
        }
    }
}

// Runs over every variant, refactor-end included, because literals must stay byte-identical even
// where other text may change.
TEST(EngineProperty, LiteralsAreByteIdentical) {
    for (const Variant& variant : variants()) {
        for (const Sample& sample : all_samples()) {
            const std::string output = format_text(sample.text, variant.settings);
            const auto failure = test::check_literals_preserved(sample.text, output);
            EXPECT_FALSE(failure) << variant.name << ": " << sample.name << ": " << *failure;
        }
    }
}

// Runs over every variant: the number of lines and each line's terminator must match the input's.
TEST(EngineProperty, LineCountAndEndingsArePreserved) {
    for (const Variant& variant : variants()) {
        for (const Sample& sample : all_samples()) {
            const std::string output = format_text(sample.text, variant.settings);
            const auto failure = test::check_line_structure(sample.text, output);
            EXPECT_FALSE(failure) << variant.name << ": " << sample.name << ": " << *failure;
        }
    }
}

// Whether the code of line `index - 1` ends in a backslash, which splices
// line `index` onto it.
bool follows_backslash(const SourceBuffer& buffer, std::uint64_t index) {
    if (index == 0 || buffer.lines[index - 1].kind != LineKind::Code) return false;
    // Trailing blanks are dropped before the test, so a line ending in a backslash followed by
    // spaces still counts as a splice.
    std::string_view code = code_text(buffer, buffer.lines[index - 1]);
    while (!code.empty() && is_line_whitespace(code.back())) code.remove_suffix(1);
    return code.ends_with('\\');
}

// Lines whose leading blanks the engine recomputes: code lines that are not
// "!$" lines, do not start inside a literal, do not follow a backslash and do
// not belong to a preprocessor statement.
std::vector<bool> reindented_code_lines(const std::string& text) {
    // Walks every statement with a tokenizer state so it knows, line by line, whether a literal is
    // still open from the line before. Entries stay false unless set, so non-code and preprocessor
    // lines are never eligible.
    auto buffer = source_buffer_new(text);
    std::vector<bool> eligible(buffer->lines.size(), false);
    for (const LogicalStatement& statement : collect_statements(*buffer)) {
        const SourceLine& first = buffer->lines[statement.first_line];
        // A statement that starts with a preprocessor line leaves all its lines ineligible,
        // backslash-continued lines included.
        if (first.kind == LineKind::Preprocessor) continue;
        // The state is fresh for each statement, so no literal is carried from one statement into
        // the next.
        TokenizerState state;
        for (std::uint64_t j = statement.first_line; j < statement.end_line; ++j) {
            const SourceLine& line = buffer->lines[j];
            if (line.kind != LineKind::Code) continue;
            const std::string_view whole = line_text(*buffer, line);
            // A line whose content starts with '&' resumes the open literal after the ampersand,
            // so only lines without one count as starting inside the literal.
            const bool inside_literal = state.carries_literal() && content_text(*buffer, line).substr(0, 1) != "&";
            eligible[j] = !line.conditional && !inside_literal && !follows_backslash(*buffer, j);
            // Inside a string an ordinary line is scanned from column 1: its
            // blanks belong to the string, and a '#' after them does too.
            const bool from_column_one = !line.conditional && state.open_quote != 0;
            // The line is fed to the scanner from the same place the engine reads it, column 1
            // inside an open quoted string and content start otherwise, so the state reaching the
            // next line agrees with the engine's view.
            last_literal_end(state, whole.substr(from_column_one ? 0 : line.content_start - line.line_start));
        }
    }
    // Indexed by buffer line number, which reindent_code_lines pairs with the lines of
    // split_lines.
    return eligible;
}

// Replaces the leading blanks and tabs of every eligible line with one of six random leads, from a
// fixed seed, and copies all other lines byte for byte with their original endings.
std::string reindent_code_lines(const std::string& text, unsigned seed) {
    const std::vector<bool> eligible = reindented_code_lines(text);
    std::mt19937 rng(seed);
    std::string out;
    std::size_t index = 0;
    for (const SplitLine& line : split_lines(text)) {
        std::string body = line.text;
        // The size check guards against split_lines producing more entries than the buffer has
        // lines; any extra lines are copied unchanged.
        if (index < eligible.size() && eligible[index]) {
            std::size_t lead = 0;
            while (lead < body.size() && is_blank_or_tab(body[lead])) ++lead;
            static const char* const leads[] = {"", " ", "\t", "        ", "  \t", "             "};
            body = leads[rng() % 6] + body.substr(lead);
        }
        out += body + line.ending;
        ++index;
    }
    return out;
}

// Moving eligible code lines must not change the output. The same seed, 7, is used for every
// sample so a failure can be reproduced.
TEST(EngineProperty, IndentationOfCodeLinesDoesNotMatter) {
    for (const Variant& variant : variants()) {
        if (!variant.indentation_blind) continue;
        for (const Sample& sample : all_samples()) {
            const std::string moved = reindent_code_lines(sample.text, 7);
            EXPECT_EQ(format_text(moved, variant.settings), format_text(sample.text, variant.settings))
                << variant.name << ": " << sample.name;
        }
    }
}

// Widths and starts at the edges of their range end either in a text or in a
// clear error, never in a crash.
TEST(EngineProperty, ExtremeSettingsEndInATextOrAnError) {
    // Builds twelve settings: three widths (0, 2^33 and UINT64_MAX) for every indentation field,
    // times two caps (0 for none, or 5), times two forms, one aligning parentheses and one also
    // starting at that width and reducing whitespace.
    std::vector<Settings> extremes;
    for (const std::uint64_t width : {std::uint64_t{0}, std::uint64_t{1} << 33, UINT64_MAX}) {
        for (const std::uint64_t max_indent : {std::uint64_t{0}, std::uint64_t{5}}) {
            Settings s;
            s.mode = FormatMode::IndentOnly;
            s.indent = s.indent_do = s.indent_if = s.indent_procedure = s.indent_module = width;
            s.indent_case = s.indent_entry = s.indent_contains = s.indent_continuation = width;
            s.max_indent = max_indent;
            s.align_paren = 1;
            extremes.push_back(s);
            s.start_indent = width;
            s.align_paren = 0;
            s.reduce_whitespace = 1;
            extremes.push_back(s);
        }
    }
    for (const Settings& settings : extremes) {
        for (const Sample& sample : all_samples()) {
            auto result = format_indent_only(sample.text, settings);
            // A failure is acceptable only as the Unsupported kind; a success under a cap must end
            // with its last indentation within the cap. A cap of 0 imposes no bound, so nothing is
            // checked for it.
            if (!result.ok()) {
                EXPECT_EQ(result.error().kind, FormatErrorKind::Unsupported) << sample.name;
            } else if (settings.max_indent != 0) {
                EXPECT_LE(result->last_indent, settings.max_indent) << sample.name;
            }
        }
    }
}


// The engine walked over the whole buffer at once, statement by statement:
// what format_indent_only does over its moving window of lines.
Result<FormatOutput, FormatError> format_whole_buffer(const std::string& text, const Settings& settings) {
    // Feeds every statement of the whole buffer to format_statement, one at a time. The context
    // holds references to the result's fields, so format_statement writes the text and last
    // indentation straight into the returned output.
    auto buffer = source_buffer_new(text);
    if (!buffer) return fail(std::move(buffer).error());
    FormatOutput result;
    // Empty text returns an empty output before any engine state is built.
    if (text.empty()) return result;
    // The format stack starts at start_indent, and every other field of the state starts empty,
    // false or zero.
    EngineState state{new_format_stack(settings.start_indent), {}, false, {}, {}, {}, 0, false, {}, {}};
    EngineContext context{state, *buffer, settings, result.last_indent, result.last_usable, result.text};
    for (const LogicalStatement& statement : collect_statements(*buffer)) {
        Status<FormatError> status = format_statement(context, statement);
        if (!status) return fail(std::move(status).error());
    }
    return result;
}

// Both roads must succeed or fail together. Failures must carry equal errors, and successes must
// agree on the text, the last indentation and last_usable.
void expect_window_agrees(const std::string& text, const Variant& variant, const std::string& name) {
    auto windowed = format_indent_only(text, variant.settings);
    auto whole = format_whole_buffer(text, variant.settings);
    ASSERT_EQ(windowed.ok(), whole.ok()) << variant.name << ": " << name;
    if (!whole.ok()) {
        EXPECT_TRUE(windowed.error() == whole.error()) << variant.name << ": " << name;
        return;
    }
    // Compared as booleans first: a failure should not print two large texts.
    EXPECT_TRUE(windowed->text == whole->text) << variant.name << ": " << name;
    EXPECT_EQ(windowed->last_indent, whole->last_indent) << variant.name << ": " << name;
    EXPECT_EQ(windowed->last_usable, whole->last_usable) << variant.name << ": " << name;
}

// Concatenates count copies of line; a count of 0 gives an empty string.
std::string repeated(std::string_view line, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += line;
    return text;
}

// Statements that carry something from line to line: continuations, strings
// and Hollerith constants left open, preprocessor lines that take the next
// line, a line spliced by a backslash, "!$" lines, a directive comment that
// cuts a statement, labels, a construct that ends after the cut.
constexpr std::string_view kCarryingStatements =
    "call s(a, &\n   & b, &\n! between\n\n   c)\n"
    "x = 'split   &\n     string'\n"
    "#define LONG(a) \\\n  a + \\\n  1\n"
    "y = 1 + \\\n      2\n"
    "??ifdef X &\n   more\n"
    "!$ z = 1 + &\n!$& 2\n"
    "!$ w = 'open &\n!$ v = 1\n!$& string'\n"
    "call g(a, &\n ! quindlefix: do i = 1, 2\n  b)\n"
    "s = 'abc &\n!quindlefix: end do\ndef'\n"
    "s = 'abc &\n   # not a directive\n  def'\n"
    "y = 5Hab &\nz = 1\n"
    "do 10 i = 1, 2\nif (i > 1) then\n10 continue\nend if\n"
    "subroutine t\n  x = 1\r\n\f! feed\nend\n";

// The settings whose lines read more of the buffer than the line itself:
// the first line of a statement, its pieces, the line before it.
std::vector<Variant> window_variants() {
    // Keeps four variants by name and drops narrow, inline-labels and indent-disabled.
    std::vector<Variant> chosen;
    for (const Variant& variant : variants()) {
        const std::string_view name = variant.name;
        if (name == "plain" || name == "aligned" || name == "no-openmp" || name == "refactor-end") {
            chosen.push_back(variant);
        }
    }
    return chosen;
}

// The window ends at every line of the carrying statements in turn (blank
// lines fill the window before them: they are the quickest to format).
TEST(EngineProperty, TheWindowedRoadEqualsTheWholeBufferWalk) {
    const auto cycle = static_cast<std::size_t>(std::count(kCarryingStatements.begin(), kCarryingStatements.end(), '\n'));
    for (const Variant& variant : window_variants()) {
        for (std::size_t shift = 0; shift <= cycle; ++shift) {
            const std::string text = "program p\n" + repeated("\n", kIndentOnlyWindowLines - 1 - shift) +
                                     std::string(kCarryingStatements) + "end program p\n";
            expect_window_agrees(text, variant, "boundary " + std::to_string(shift) + " lines into the statements");
        }
    }
}

TEST(EngineProperty, TheWindowedRoadEqualsTheWholeBufferWalkOnLongAndEdgeTexts) {
    // The 24-window bound counts characters, not lines, so the generated text spans fewer than 24
    // windows of lines but still several.
    const std::size_t window = kIndentOnlyWindowLines;
    std::string generated;
    for (unsigned seed = 1; generated.size() < 24 * window; ++seed) {
        generated += TextGenerator(seed).text();
        // A text that lost its final newline gets one back, so the next generated text starts on
        // its own line rather than being glued to the last one.
        if (!generated.ends_with('\n')) generated += '\n';
    }
    const std::vector<std::pair<std::string, std::string>> texts = {
        {"generated texts over several windows", generated},
        {"a statement over three windows", "x = 1\ncall f(a, &\n" + repeated("b, &\n", 2 * window + 7) + "  c)\nend\n"},
        {"a string over two windows", "s = 'a &\n" + repeated("&  b &\n", 2 * window) + "& c'\nx = 1\n"},
        {"a backslash chain over two windows", "#define M \\\n" + repeated("  a \\\n", 2 * window) + "  b\nx = 1\n"},
        {"a window of lines", repeated("x = 1\n", window)},
        {"a window and one line without terminator", repeated("x = 1\r\n", window) + "  y = 2"},
        {"a window less one line without terminator", repeated("x = 1\r\n", window - 1) + "  y = 2"},
        {"a window of lines without final terminator", repeated("x = 1\n", window - 1) + "x = 1"},
        {"blank lines after the last statement", "if (a) then\n" + repeated("\n", 2 * window) + "x = 1\n" +
                                                      repeated("! c\n", window)},
    };
    // Of the window variants, only plain and aligned run on these texts, plus the huge-indentation
    // settings added below.
    std::vector<Variant> all;
    for (const Variant& variant : window_variants()) {
        if (std::string_view(variant.name) == "plain" || std::string_view(variant.name) == "aligned") {
            all.push_back(variant);
        }
    }
    // Indentation widths of 2^33 with no cap, so both roads may fail; expect_window_agrees then
    // requires their errors to be equal.
    Settings huge;
    huge.mode = FormatMode::IndentOnly;
    huge.indent = huge.indent_if = std::uint64_t{1} << 33;
    huge.max_indent = 0;
    all.push_back({"huge indentation", huge, false});
    for (const Variant& variant : all) {
        for (const auto& [name, text] : texts) expect_window_agrees(text, variant, name);
    }
}

// What a probe of `lines` would find, from the plans of a walk over the whole
// buffer: each statement that starts at one of them, with its plan's indentation.
std::vector<WalkedIndent> planned_indents(const std::string& text, const Settings& settings,
                                          const std::vector<std::uint64_t>& lines) {
    // Plans every statement, asked for or not, so the engine state moves exactly as in a full
    // walk; the binary_search comes after the plan for that reason. lines must be sorted, and both
    // callers build them in ascending order.
    auto buffer = source_buffer_new(text);
    if (!buffer) return {};
    std::vector<WalkedIndent> found;
    EngineState state = new_engine_state(settings);
    for (const LogicalStatement& statement : collect_statements(*buffer)) {
        const StatementPlan plan = plan_statement(state, *buffer, statement, settings);
        if (!std::binary_search(lines.begin(), lines.end(), statement.first_line)) continue;
        // Code statements report their plan's indent and others their line_indent, mirroring what
        // the probe records.
        const std::uint64_t indent = plan.is_code() ? std::get<CodePlan>(plan.code).indent
                                                    : std::get<NonCodePlan>(plan.code).line_indent;
        found.push_back(WalkedIndent{statement.first_line, statement.end_line, indent,
                                     buffer->lines[statement.first_line].conditional});
    }
    return found;
}

void expect_probe_reports_the_plans(const std::string& text, const Variant& variant, const std::string& name) {
    // Counts LFs plus one, so an unterminated last line is included; after a final LF the extra
    // number is simply a line where no statement starts.
    const auto count = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    std::vector<std::uint64_t> every;
    std::vector<std::uint64_t> some;
    for (std::uint64_t line = 0; line < count; ++line) {
        every.push_back(line);
        if (line % 3 == 1) some.push_back(line);
    }
    for (const std::vector<std::uint64_t>* lines : {&every, &some}) {
        IndentProbe probe{*lines, {}};
        auto probed = format_indent_only(text, variant.settings, &probe);
        auto plain = format_indent_only(text, variant.settings);
        ASSERT_EQ(probed.ok(), plain.ok()) << variant.name << ": " << name;
        if (!plain.ok()) continue;
        // Attaching a probe must not change the formatted text.
        EXPECT_TRUE(probed->text == plain->text) << variant.name << ": " << name;
        const std::vector<WalkedIndent> planned = planned_indents(text, variant.settings, *lines);
        EXPECT_FALSE(planned.empty()) << variant.name << ": " << name;
        EXPECT_TRUE(probe.found == planned) << variant.name << ": " << name << ", " << probe.found.size() << " found, "
                                            << planned.size() << " planned";
    }
}

// The probe reads the walk the re-indentation makes, window after window: it
// reports for each statement asked for what a plan of the whole buffer says.
TEST(EngineProperty, TheProbeReportsWhatThePlansOfTheWholeBufferSay) {
    // Generated text of at least twelve windows' worth of characters, the carrying statements
    // placed five lines before the end of the first window, and directive-laden nested loops
    // repeated window/2 times, plus every sample file.
    const std::size_t window = kIndentOnlyWindowLines;
    std::string generated;
    for (unsigned seed = 1; generated.size() < 12 * window; ++seed) {
        generated += TextGenerator(seed).text();
        if (!generated.ends_with('\n')) generated += '\n';
    }
    std::vector<std::pair<std::string, std::string>> texts = {
        {"generated texts over several windows", generated},
        {"carrying statements across a window's end",
         "program p\n" + repeated("\n", window - 5) + std::string(kCarryingStatements) + "end program p\n"},
        {"directives over two windows",
         "program p\n" + repeated("do i = 1, 2\n!$omp parallel do\ndo j = 1, 2\nend do\nend do\n", window / 2) +
             "end program p\n"},
    };
    for (const Sample& sample : sample_files()) texts.emplace_back(sample.name, sample.text);
    for (const Variant& variant : window_variants()) {
        for (const auto& [name, text] : texts) expect_probe_reports_the_plans(text, variant, name);
    }
}

// The engine over the statements and classes an analysis of the text holds
// writes what it writes collecting them itself, window after window, and
// reports the same walk: the wrapping stage takes them from the passes' last
// analysis when it is of the text it realigns.
void expect_collected_road_agrees(const std::string& text, const Variant& variant, const std::string& name) {
    // If the text cannot be analysed, the windowed road must fail as well. Otherwise the road
    // given the analysis' buffer, statements and classes must produce the same output and the same
    // probe report as the road that collects them itself.
    Result<SyntaxView, FormatError> view = build_syntax_view(text);
    std::vector<std::uint64_t> every(view.ok() ? view->lines.size() : 0);
    for (std::uint64_t line = 0; line < every.size(); ++line) every[line] = line;
    IndentProbe walked{every, {}};
    auto windowed = format_indent_only(text, variant.settings, &walked);
    if (!view.ok()) {
        EXPECT_FALSE(windowed.ok()) << variant.name << ": " << name;
        return;
    }
    // The buffer is rebuilt from the analysis' own lines and text, so the collected road reads
    // exactly what the statements were found in.
    const SourceBuffer buffer{view->lines, view->text};
    IndentProbe taken{every, {}};
    auto collected =
        format_indent_only(CollectedText{buffer, view->statements, view->classes}, variant.settings, &taken);
    ASSERT_EQ(windowed.ok(), collected.ok()) << variant.name << ": " << name;
    if (!windowed.ok()) return;
    EXPECT_TRUE(collected->text == windowed->text) << variant.name << ": " << name;
    EXPECT_EQ(collected->last_indent, windowed->last_indent) << variant.name << ": " << name;
    EXPECT_EQ(collected->last_usable, windowed->last_usable) << variant.name << ": " << name;
    // Every line is asked for, so each statement of the analysis must appear in the report exactly
    // once.
    EXPECT_EQ(taken.found.size(), view->statements.size()) << variant.name << ": " << name;
    EXPECT_TRUE(taken.found == walked.found) << variant.name << ": " << name << ", " << taken.found.size()
                                             << " taken, " << walked.found.size() << " walked";
}

TEST(EngineProperty, TheCollectedRoadEqualsTheWindowedRoadOverTheCorpusAndTheFixtures) {
    std::vector<std::pair<std::string, std::string>> texts = test::corpus_and_fixture_texts();
    std::string generated;
    for (unsigned seed = 1; generated.size() < 12 * kIndentOnlyWindowLines; ++seed) {
        generated += TextGenerator(seed).text();
        if (!generated.ends_with('\n')) generated += '\n';
    }
    texts.emplace_back("generated texts over several windows", generated);
    for (unsigned seed = 100; seed < 160; ++seed) {
        texts.emplace_back("seed " + std::to_string(seed), TextGenerator(seed).text());
    }
    for (const Variant& variant : variants()) {
        for (const auto& [name, text] : texts) expect_collected_road_agrees(text, variant, name);
    }
}

// The text road told the classes of another text's statements, each at a
// line where it may start, writes what it writes classifying every statement
// itself, and reports the same walk: hinted at their own lines, off by one
// line, or from the re-indented text, whose statements are like the text's
// in some segments and not in others. The wrapping stage hints each round's
// text with the entry text's statements where the round before left them.
void expect_hinted_road_agrees(const std::string& text, const Variant& variant, const std::string& name) {
    // Texts that cannot be analysed are skipped; every other text must format cleanly without
    // hints, and that output is the reference.
    Result<SyntaxView, FormatError> view = build_syntax_view(text);
    if (!view.ok()) return;
    std::vector<std::uint64_t> every(view->lines.size());
    for (std::uint64_t line = 0; line < every.size(); ++line) every[line] = line;
    IndentProbe walked{every, {}};
    auto plain = format_indent_only(text, variant.settings, &walked);
    ASSERT_TRUE(plain.ok()) << variant.name << ": " << name;

    std::vector<std::pair<std::string, SyntaxView>> sources;
    sources.emplace_back("its own statements", std::move(view).value());
    // The re-indented output is added as a second hint source only if it can be analysed; its
    // statements line up with the text's in some places and not in others.
    if (Result<SyntaxView, FormatError> indented = build_syntax_view(plain->text); indented.ok()) {
        sources.emplace_back("the re-indented text's statements", std::move(indented).value());
    }
    for (const auto& [source, hinted] : sources) {
        // Shift 1 moves each hint one line below its statement's start, so hints land on lines
        // where the text's statements may not begin; the output must still match the unhinted run
        // exactly.
        for (const std::uint64_t shift : {0, 1}) {
            std::vector<std::uint64_t> first_lines;
            for (const LogicalStatement& statement : hinted.statements) {
                first_lines.push_back(statement.first_line + shift);
            }
            const ClassHints hints{first_lines, hinted.statements, hinted.classes};
            IndentProbe taken{every, {}};
            auto told = format_indent_only(text, variant.settings, &taken, hints);
            const std::string where =
                std::string(variant.name) + ": " + name + ", " + source + " shifted by " + std::to_string(shift);
            ASSERT_TRUE(told.ok()) << where;
            EXPECT_TRUE(told->text == plain->text) << where;
            EXPECT_EQ(told->last_indent, plain->last_indent) << where;
            EXPECT_EQ(told->last_usable, plain->last_usable) << where;
            EXPECT_TRUE(taken.found == walked.found) << where;
        }
    }
}

TEST(EngineProperty, TheHintedTextRoadEqualsTheTextRoadOverTheCorpusAndTheFixtures) {
    std::vector<std::pair<std::string, std::string>> texts = test::corpus_and_fixture_texts();
    for (unsigned seed = 100; seed < 160; ++seed) {
        texts.emplace_back("seed " + std::to_string(seed), TextGenerator(seed).text());
    }
    for (const Variant& variant : variants()) {
        for (const auto& [name, text] : texts) expect_hinted_road_agrees(text, variant, name);
    }
}

// The walk of every statement told the classes of its segments with their
// text, walked beside the walk that classifies them itself (which keeps no
// text it does not read): both move their states alike and report the same,
// the completed END texts too.
void expect_walks_without_texts_agree(const std::string& text, const Variant& variant, const std::string& name) {
    // Two engine states walk the same statements side by side: one is told each segment's class
    // computed here, the other classifies for itself. After every statement their reports and
    // their stack sizes and seen sets must agree.
    Result<SyntaxView, FormatError> view = build_syntax_view(text);
    if (!view.ok()) return;
    const SourceBuffer buffer{view->lines, view->text};
    EngineState told = new_engine_state(variant.settings);
    EngineState untold = new_engine_state(variant.settings);
    std::vector<StatementClass> classes;
    std::vector<const StatementClass*> known;
    for (const LogicalStatement& statement : view->statements) {
        classes.clear();
        known.clear();
        // classes is cleared and refilled for each statement, one entry per segment in segment
        // order.
        for (const StatementSegment& segment : statement.segments) classes.push_back(classify_statement(segment.text));
        // The pointers are taken only after classes is complete; building them during the
        // push_back loop could leave earlier pointers dangling when the vector reallocates.
        for (const StatementClass& statement_class : classes) known.push_back(&statement_class);
        const StatementWalk with_texts = walk_statement(told, buffer, statement, variant.settings, known);
        const StatementWalk walked = walk_statement(untold, buffer, statement, variant.settings);
        const std::string where = std::string(variant.name) + ": " + name + ", line " +
                                  std::to_string(statement.first_line + 1);
        // ASSERT stops at the first role mismatch, since the states have diverged and later
        // comparisons would only add noise.
        ASSERT_EQ(walked.role, with_texts.role) << where;
        EXPECT_EQ(walked.level, with_texts.level) << where;
        EXPECT_EQ(walked.indentation, with_texts.indentation) << where;
        EXPECT_EQ(walked.significant, with_texts.significant) << where;
        EXPECT_EQ(walked.hollerith, with_texts.hollerith) << where;
        EXPECT_EQ(walked.end_text, with_texts.end_text) << where;
        EXPECT_EQ(untold.stack.frames.size(), told.stack.frames.size()) << where;
        EXPECT_EQ(untold.seen, told.seen) << where;
    }
}

TEST(EngineProperty, TheWalkThatClassifiesItselfEqualsTheWalkToldClassesWithText) {
    std::vector<std::pair<std::string, std::string>> texts = test::corpus_and_fixture_texts();
    for (unsigned seed = 100; seed < 160; ++seed) {
        texts.emplace_back("seed " + std::to_string(seed), TextGenerator(seed).text());
    }
    // A small text full of unit END forms, a labelled END with a comment, a bare END, and END
    // followed by other text, so the completed END texts of both walks get compared.
    texts.emplace_back("unit ENDs the completion rewrites",
                       "module m\ncontains\nsubroutine s\n10 end ! done\nfunction f(x)\nend (x)\nend\n");
    for (const Variant& variant : variants()) {
        for (const auto& [name, text] : texts) expect_walks_without_texts_agree(text, variant, name);
    }
}

// Keeps what the engine hands on, each piece checked to be whole lines.
class KeptPieces final : public OutputLines {
public:
    // Every piece handed on must end in LF, which means it holds only whole lines; pieces are
    // appended in the order received and counted.
    void take(std::string_view lines) override {
        EXPECT_TRUE(lines.ends_with('\n'));
        text += lines;
        ++pieces;
    }
    std::string text;
    std::size_t pieces = 0;
};

// The hinted road that hands its output on as it writes it: the pieces and
// the text the result holds after them are the text road's output, with the
// same report, or both fail alike.
void expect_handed_on_road_agrees(const std::string& text, const Settings& settings, const std::string& name,
                                  bool expect_pieces) {
    // The text must analyse; the unhinted run with a probe on every line is the reference, and the
    // hints use each statement's own first line without any shift.
    Result<SyntaxView, FormatError> view = build_syntax_view(text);
    ASSERT_TRUE(view.ok()) << name;
    std::vector<std::uint64_t> every(view->lines.size());
    for (std::uint64_t line = 0; line < every.size(); ++line) every[line] = line;
    IndentProbe walked{every, {}};
    auto plain = format_indent_only(text, settings, &walked);
    std::vector<std::uint64_t> first_lines;
    for (const LogicalStatement& statement : view->statements) first_lines.push_back(statement.first_line);
    IndentProbe taken{every, {}};
    KeptPieces kept;
    auto handed = format_indent_only(text, settings, &taken, ClassHints{first_lines, view->statements, view->classes},
                                     kept);
    ASSERT_EQ(handed.ok(), plain.ok()) << name;
    // On failure only the displayed error messages are compared, whatever part of the text was
    // already handed on.
    if (!plain.ok()) {
        EXPECT_EQ(format_error_display(handed.error()), format_error_display(plain.error())) << name;
        return;
    }
    // The pieces handed on come first and the result keeps only what followed them, so together
    // they must equal the reference text.
    EXPECT_TRUE(kept.text + handed->text == plain->text) << name;
    // Long texts must have handed on at least one piece; short texts must have handed on none.
    EXPECT_EQ(kept.pieces > 0, expect_pieces) << name;
    EXPECT_EQ(handed->last_indent, plain->last_indent) << name;
    EXPECT_EQ(handed->last_usable, plain->last_usable) << name;
    EXPECT_TRUE(taken.found == walked.found) << name;
}

// Long texts span several windows, including CRLF lines closed by a lone CR and a statement longer
// than a piece. Short texts run from empty up to one generated unit, and the huge-indentation run
// comes last.
TEST(EngineProperty, TheHandedOnRoadEqualsTheTextRoad) {
    std::string generated;
    for (unsigned seed = 1; generated.size() < 12 * kIndentOnlyWindowLines; ++seed) {
        generated += TextGenerator(seed).text();
        if (!generated.ends_with('\n')) generated += '\n';
    }
    const std::size_t window = kIndentOnlyWindowLines;
    const std::vector<std::pair<std::string, std::string>> long_texts = {
        {"generated texts over several windows", generated},
        {"lines ending in a return without terminator", repeated("x = 1\r\n", 3 * window) + "  y = 2\r"},
        {"a statement longer than a piece", "x = 1\ncall f(a, &\n" + repeated("b, &\n", 2 * window) + "  c)\nend\n"},
    };
    std::vector<std::pair<std::string, std::string>> short_texts = {{"empty", ""}, {"one line", "x = 1"}};
    for (unsigned seed = 100; seed < 120; ++seed) {
        short_texts.emplace_back("seed " + std::to_string(seed), TextGenerator(seed).text());
    }
    Settings huge;
    huge.mode = FormatMode::IndentOnly;
    huge.indent = huge.indent_if = std::uint64_t{1} << 33;
    huge.max_indent = 0;
    for (const Variant& variant : variants()) {
        for (const auto& [name, text] : long_texts) {
            // The parentheses make ": " + name a std::string before variant.name, a const char*,
            // is added to it; adding two character pointers directly would not compile.
            expect_handed_on_road_agrees(text, variant.settings, variant.name + (": " + name), true);
        }
        for (const auto& [name, text] : short_texts) {
            expect_handed_on_road_agrees(text, variant.settings, variant.name + (": " + name), false);
        }
    }
    // Called with expect_pieces false: if this run succeeds nothing may have been handed on, and
    // if it fails only the errors are compared.
    expect_handed_on_road_agrees(generated, huge, "huge indentation", false);
}

}  // namespace
}  // namespace kelvarine
