/*
 * Parses one long option. The argument is split at its first '=', the name is normalized and
 * looked up in the option schema, and a value is taken according to the row's value kind: none for
 * a flag, only an attached one for the optional kinds, and for every other kind an attached one or
 * else the next argument. act_on_workflow_option applies workflow options to the draft, its layer
 * or the parse state. Every other option is turned into a ParsedOption on the draft's layer by
 * parse_setting_value. Each helper returns a Status, and the first failure goes straight back to
 * the caller. check_single_dash_long_option is separate: it only decides whether a one-dash
 * argument names a long option.
 */
#include "cli/parse/long.hpp"

#include <optional>
#include <string>
#include <utility>

#include "cli/options.hpp"
#include "cli/settings.hpp"

namespace kelvarine {
namespace {

// An unknown name with this prefix gets special handling in parse_long_option: its value is read
// and checked before the name is refused.
constexpr std::string_view kIndentPrefix = "indent-";

// True when the normalized name begins with "indent-", for example "indent-foo". The bare name
// "indent" is six bytes, shorter than the seven-byte prefix, so it is false.
bool looks_like_construct_indent(std::string_view normalized) {
    return normalized.size() >= kIndentPrefix.size() && normalized.substr(0, kIndentPrefix.size()) == kIndentPrefix;
}

// The kinds that return true accept "--name=value" or a bare "--name" and never take the next
// argument, so "--name false" leaves "false" as the next argument to be read on its own. The final
// return is reached only by a value outside the listed enumerators.
bool takes_optional_value(ValueKind kind) {
    switch (kind) {
        case ValueKind::OptionalBool:
        case ValueKind::CountOrBool:
        case ValueKind::WhitespaceLevel:
        case ValueKind::RefactorEnd:
            return true;
        case ValueKind::Flag:
        case ValueKind::Bool:
        case ValueKind::Count:
        case ValueKind::IndentWidth:
        case ValueKind::StartIndent:
        case ValueKind::ContainsIndent:
        case ValueKind::ContinuationIndent:
        case ValueKind::CaseName:
        case ValueKind::StandardName:
        case ValueKind::BlankLineCap:
        case ValueKind::Text:
        case ValueKind::Path:
        case ValueKind::InputFormat:
        case ValueKind::OutputFormat:
            return false;
    }
    return false;
}

// The attached value, else the next argument whatever it looks like.
Result<std::string, FormatError> required_value(std::optional<std::string_view> attached, ArgumentCursor& rest) {
    // An attached value is used even when it is empty: "--name=" yields "" and the value parser
    // then judges it. take_short_option_value differs here, because it treats an empty attachment
    // as absent.
    if (attached) return std::string(*attached);
    // The next argument is consumed even when it starts with a dash, so a required-value option
    // followed by "--stdin" takes "--stdin" as its value.
    if (std::optional<std::string> next = rest.take()) return std::move(*next);
    return fail(FormatError::invalid_option("missing option value"));
}

Status<FormatError> require_path(std::string_view value, const char* message) {
    // Only the empty string is refused. Any other text passes as a path at this point.
    if (value.empty()) return fail(FormatError::invalid_option(message));
    return Ok{};
}

Status<FormatError> add_setting(OptionId id, std::optional<std::string_view> value, OptionLayer& layer) {
    // A parser result of none, such as a define with an empty name, adds nothing and still counts
    // as success.
    auto parsed = parse_setting_value(id, value);
    if (!parsed) return fail(std::move(parsed.error()));
    if (parsed.value()) layer.options.push_back(ParsedOption{std::move(*parsed.value()), id});
    return Ok{};
}

// --no-submodules with an optional boolean (absent: true).
Status<FormatError> set_no_submodules(const std::optional<std::string>& value, OptionLayer& layer) {
    // A bare option means true. An attached value must be one of parse_bool's words, and "0"
    // stores False rather than leaving the setting unset.
    if (!value) {
        layer.no_submodules = TriState::True;
        return Ok{};
    }
    auto flag = parse_bool(*value);
    if (!flag) return fail(std::move(flag.error()));
    layer.no_submodules = flag.value() ? TriState::True : TriState::False;
    return Ok{};
}

Status<FormatError> set_input_format(const std::optional<std::string>& value, OptionLayer& layer) {
    // An absent value becomes the empty string, which parse_input_format refuses as an invalid
    // option instead of defaulting. "free" maps to True and "auto" maps to False.
    auto free = parse_input_format(value.value_or(std::string()));
    if (!free) return fail(std::move(free.error()));
    layer.force_free_input = free.value() ? TriState::True : TriState::False;
    return Ok{};
}

// --exclude replaces the default exclusions, --extend-exclude adds to them.
Status<FormatError> add_exclusion(OptionId id, const std::string& name, std::optional<std::string> value,
                                  OptionLayer& layer) {
    // An absent value counts as empty and is refused with the normalized name in the message, for
    // example "--exclude requires a non-empty glob".
    std::string glob = value.value_or(std::string());
    if (glob.empty()) return fail(FormatError::invalid_option("--" + name + " requires a non-empty glob"));
    if (id == OptionId::Exclude) {
        push_exclude(layer, std::move(glob));
    } else {
        layer.extend_exclude.push_back(std::move(glob));
    }
    return Ok{};
}

// The options that take a non-empty path and hand it to the draft.
Status<FormatError> set_path_option(OptionId id, std::optional<std::string> value, OptionDraft& draft) {
    std::string path = value.value_or(std::string());
    if (id == OptionId::ContextPath) {
        if (auto ok = require_path(path, "--context-path requires a path"); !ok) return ok;
        return draft_add_context_path(draft, ContextPath{std::move(path), std::nullopt});
    }
    if (id == OptionId::StdinFilename) {
        if (auto ok = require_path(path, "--stdin-filename requires a path"); !ok) return ok;
        return draft_set_stdin_filename(draft, std::move(path));
    }
    if (id == OptionId::ProjectContext) {
        if (auto ok = require_path(path, "--project-context requires a path"); !ok) return ok;
        return draft_set_project_context(draft, std::move(path));
    }
    // Reached only if act_on_workflow_option sends some other id here. The three branches above
    // cover the ids it sends.
    invariant_failed("a path option without its rule");
}

// What a workflow option does once its value is known: it changes the draft
// or the parse state. None for an option that carries a formatting setting.
std::optional<Status<FormatError>> act_on_workflow_option(const OptionSchemaRow& row, const std::string& name,
                                                          std::optional<std::string>& value,
                                                          CommandLineState& state) {
    OptionDraft& draft = state.draft;
    OptionLayer& layer = draft.layer;
    // One success value, returned by each case that cannot fail.
    const Status<FormatError> done = Ok{};
    switch (row.id) {
        case OptionId::Config:
            // Every occurrence is kept in argument order, including repeats, and an absent value
            // is stored as an empty string. Nothing here reads the named files.
            state.config_values.push_back(value.value_or(std::string()));
            return done;
        case OptionId::NoConfig:
            state.no_config = true;
            return done;
        case OptionId::NoSubmodules: return set_no_submodules(value, layer);
        case OptionId::InputFormat: return set_input_format(value, layer);
        // The output format is only validated and nothing is recorded, so "free" and "same" both
        // leave the state unchanged.
        case OptionId::OutputFormat: return parse_output_format(value.value_or(std::string()));
        case OptionId::Exclude:
        case OptionId::ExtendExclude: return add_exclusion(row.id, name, std::move(value), layer);
        case OptionId::ContextPath:
        case OptionId::StdinFilename:
        case OptionId::ProjectContext: return set_path_option(row.id, std::move(value), draft);
        case OptionId::LastIndent:
            draft_add_last_indent(draft);
            return done;
        case OptionId::LastUsable:
            draft_add_last_usable(draft);
            return done;
        // The boolean tells draft_set_all which option was given: false for All, true for
        // AllFiles.
        case OptionId::All: return draft_set_all(draft, false);
        case OptionId::AllFiles: return draft_set_all(draft, true);
        case OptionId::Stdin: return draft_set_stdin(draft);
        case OptionId::Stdout:
            draft_add_stdout(draft);
            return done;
        case OptionId::Isolated: return draft_set_isolated(draft);
        case OptionId::Check:
            draft_add_check(draft);
            return done;
        case OptionId::Diff:
            draft_add_diff(draft);
            return done;
        case OptionId::ShowFiles:
            draft_add_show_files(draft);
            return done;
        case OptionId::QueryFormat:
            draft_add_query_format(draft);
            return done;
        case OptionId::Help:
            // Help and version only set flags. Parsing goes on, so a later bad argument still
            // refuses the whole command line.
            state.help = true;
            return done;
        case OptionId::Version:
            state.version = true;
            return done;
        // The formatting settings, which parse_setting_value reads.
        case OptionId::IndentAssociate:
        case OptionId::IndentBlock:
        case OptionId::IndentCase:
        case OptionId::IndentChangeteam:
        case OptionId::IndentCritical:
        case OptionId::IndentDo:
        case OptionId::IndentEntry:
        case OptionId::IndentEnum:
        case OptionId::IndentForall:
        case OptionId::IndentIf:
        case OptionId::IndentInterface:
        case OptionId::IndentModule:
        case OptionId::IndentProcedure:
        case OptionId::IndentSelect:
        case OptionId::IndentType:
        case OptionId::IndentWhere:
        case OptionId::Indent:
        case OptionId::StartIndent:
        case OptionId::IndentContains:
        case OptionId::IncludeLeft:
        case OptionId::LabelLeft:
        case OptionId::MaxIndent:
        case OptionId::OpenMp:
        case OptionId::IndentAmpersand:
        case OptionId::IndentContinuation:
        case OptionId::AlignParen:
        case OptionId::ReduceWhitespace:
        case OptionId::AlignDeclarations:
        case OptionId::AlignComments:
        case OptionId::IndentOnly:
        case OptionId::Full:
        case OptionId::NormalizeOnly:
        case OptionId::CanonicalizeOnly:
        case OptionId::CanonicalizeAndIndent:
        case OptionId::Wrap:
        case OptionId::NoWrap:
        case OptionId::Rewrap:
        case OptionId::LineLength:
        case OptionId::TargetStandard:
        case OptionId::UppercaseSingleL:
        case OptionId::Define:
        case OptionId::KeywordCase:
        case OptionId::OpenMpCase:
        case OptionId::RelationalSymbols:
        case OptionId::ArrayBrackets:
        case OptionId::ModernizeDecls:
        case OptionId::CompactMultiplicative:
        case OptionId::JoinGoto:
        case OptionId::SplitCompoundKeywords:
        case OptionId::StripEmptyArgs:
        case OptionId::RemoveRedundantParens:
        case OptionId::NormalizeSemicolons:
        case OptionId::RemoveTerminalReturn:
        case OptionId::ProgramUnitSpacing:
        case OptionId::MaxBlankLines:
        case OptionId::DelimiterSpacing:
        case OptionId::CommentSpacing:
        case OptionId::ContinuationMarkers:
        case OptionId::RefactorEnd:
            // Returning none makes act pass these ids to add_setting. The trailing return does the
            // same for any value not listed.
            return std::nullopt;
    }
    return std::nullopt;
}

// What the option does once its value is known.
Status<FormatError> act(const OptionSchemaRow& row, const std::string& name, std::optional<std::string> value,
                        CommandLineState& state) {
    // Workflow options are tried first. The value is parsed as a formatting setting only when that
    // returns none.
    if (std::optional<Status<FormatError>> done = act_on_workflow_option(row, name, value, state)) {
        return std::move(*done);
    }
    // The string is passed on as an optional view, so an absent value stays absent for parsers
    // such as optional_bool, which read absence as true.
    if (value) return add_setting(row.id, std::string_view(*value), state.draft.layer);
    return add_setting(row.id, std::nullopt, state.draft.layer);
}

}  // namespace

Status<FormatError> parse_long_option(std::string_view argument, ArgumentCursor& rest, CommandLineState& state) {
    // Example: "--indent=4" gives body "indent=4", equals 6, attached "4", and a name normalized
    // from "indent". With no '=', substr(0, npos) keeps the whole body and attached stays empty.
    const std::string_view body = argument.substr(2);
    const std::size_t equals = body.find('=');
    std::optional<std::string_view> attached;
    if (equals != std::string_view::npos) attached = body.substr(equals + 1);
    // The lookup and every refusal message use the normalized name, not the text as typed.
    const std::string name = normalize_option_key(body.substr(0, equals));

    const OptionSchemaRow* row = find_long_option(name);
    if (row == nullptr) {
        // An unknown "indent-..." name still reads its value, consuming the next argument when
        // nothing is attached. A bad value is reported instead of the name. Only a valid count
        // leads to the refusal naming "--indent-" plus the rest of the name.
        if (looks_like_construct_indent(name)) {
            auto value = required_value(attached, rest);
            if (!value) return fail(std::move(value.error()));
            if (auto count = parse_non_negative(value.value()); !count) return fail(std::move(count.error()));
            return fail(FormatError::invalid_option("--indent-" + name.substr(kIndentPrefix.size())));
        }
        return fail(FormatError::invalid_option("--" + name));
    }

    std::optional<std::string> value;
    // A flag refuses any attached value, even the empty one from "--name=".
    if (row->value_kind == ValueKind::Flag) {
        if (attached) return fail(FormatError::invalid_option("--" + name + " does not accept a value"));
    } else if (takes_optional_value(row->value_kind)) {
        if (attached) value = std::string(*attached);
    } else {
        auto required = required_value(attached, rest);
        if (!required) return fail(std::move(required.error()));
        value = std::move(required.value());
    }
    return act(*row, name, std::move(value), state);
}

Status<FormatError> check_single_dash_long_option(std::string_view argument) {
    // Example: "-name=x" gives body "name=x", and only "name" is looked up. When it matches, the
    // message quotes the whole body: "-name=x (did you mean --name=x? ...)".
    const std::string_view body = argument.substr(1);
    const std::string name = normalize_option_key(body.substr(0, body.find('=')));
    if (find_long_option(name) != nullptr || looks_like_construct_indent(name)) {
        return fail(FormatError::invalid_option(std::string(argument) + " (did you mean --" + std::string(body) +
                                                "? Long options use two dashes.)"));
    }
    // Success consumes nothing; the caller then reads the same argument as a short option.
    return Ok{};
}

}  // namespace kelvarine
