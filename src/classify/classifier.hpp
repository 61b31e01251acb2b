// The statement classifier: `classify_statement` turns one statement segment into a
// StatementClass (kind, category, label, construct name, unit name, DO target label), the codes
// the format stack and the analyses act on. Relies on the recognizers. Pure, keeps no state
// between calls, never fails and accepts any bytes (letters are ASCII only).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvarine {

// What a statement is, by the codes the format stack and the analyses act on.
enum class StatementKind : std::uint8_t {
    Other = 0,  // assignments, one-line WHERE and FORALL, unit ends, everything unrecognised
    Blank = 1,
    Program = 2,
    Module = 3,
    Submodule = 4,
    Subroutine = 5,  // also MODULE SUBROUTINE and prefixed forms
    Function = 6,    // also MODULE FUNCTION and prefixed forms
    BlockData = 7,
    Interface = 8,
    AbstractInterface = 9,
    TypeDefinition = 10,
    Contains = 11,
    ModuleProcedure = 12,  // MODULE PROCEDURE, or PROCEDURE passing is_module_procedure_stmt
    EndProcedure = 13,     // END PROCEDURE in two words only; "endprocedure" is Other
    IfThen = 14,
    Else = 15,
    ElseIf = 16,
    EndIf = 17,
    Do = 18,
    EndDo = 19,
    Select = 20,  // SELECT CASE, SELECT TYPE, SELECT RANK, any SELECT
    Case = 21,    // CASE, RANK, TYPE IS, TYPE DEFAULT, CLASS IS, CLASS DEFAULT
    EndSelect = 22,
    Where = 23,  // block form
    ElseWhere = 24,
    EndWhere = 25,
    Forall = 26,  // block form
    EndForall = 27,
    Associate = 28,
    EndAssociate = 29,
    Block = 30,
    EndBlock = 31,
    Critical = 32,
    EndCritical = 33,
    ChangeTeam = 34,
    EndTeam = 35,
    Enum = 36,  // ENUM, ENUMERATION TYPE
    EndEnum = 37,
    Structure = 38,
    EndStructure = 39,
    Union = 40,
    EndUnion = 41,
    Map = 42,
    EndMap = 43,
    Entry = 44,
    Include = 45,
    Continue = 46,
};

enum class StatementCategory : std::uint8_t {
    UnitOpener = 0,          // program units, interfaces, derived types, STRUCTURE, UNION, MAP,
                             // ENUM, separate module procedures
    ConstructStatement = 1,  // construct openers, ELSE, CASE and relatives, ENTRY, assignments,
                             // one-line WHERE and FORALL
    UnitEnd = 2,             // END, END followed by a unit word, END PROCEDURE
    Other = 3,               // construct ends, CONTAINS, INCLUDE, CONTINUE, blank, the rest
};

// The value of the two procedure-kind fields when no SUBROUTINE (5) or FUNCTION (6) applies.
inline constexpr std::uint8_t no_procedure_kind = 255;

// The classification of one statement segment. Owns its texts.
struct StatementClass {
    std::vector<std::uint32_t> do_target_labels;  // empty, or the label of a labelled DO
    std::string text;                             // the segment trimmed, as written
    std::optional<std::string> construct_name;    // as written ("Outer" of "Outer: do")
    std::optional<std::string> unit_name;         // as written; only kinds 2-8, 10 and 12
    std::optional<std::uint32_t> label;           // statement label
    // The trimmed text holds digits not preceded by a letter or digit and followed by H or h.
    bool hollerith = false;
    StatementCategory category = StatementCategory::Other;
    StatementKind kind = StatementKind::Other;
    // 5 or 6 when a SUBROUTINE or FUNCTION keyword follows a prefix with a comma at bracket
    // depth 0 (never a procedure opener then); no_procedure_kind otherwise.
    std::uint8_t comma_prefixed_procedure_kind = no_procedure_kind;
    // 5 for END SUBROUTINE / ENDSUBROUTINE, 6 for END FUNCTION / ENDFUNCTION (unit ends only);
    // no_procedure_kind otherwise.
    std::uint8_t end_procedure_kind = no_procedure_kind;

    bool operator==(const StatementClass&) const = default;
};

// The classification of one statement segment (continuations joined, no comment lines).
StatementClass classify_statement(std::string_view text);
// The same class with `text` left empty, one copy of the segment fewer: for
// a reader of the kind, category and names alone, over many statements.
StatementClass classify_statement_without_text(std::string_view text);

// The classes (without text) of the segment texts one reader meets, each
// text classified once: a class depends on its segment's text alone, and a
// source repeats its END, CONTAINS and INTERFACE segments many times. Keeps
// its own copy of every text it met, so it outlives the segments it was
// asked about; one reader's, never shared.
class ClassesByText {
public:
    // What `classify_statement_without_text(text)` gives; the reference
    // holds until the next call.
    const StatementClass& of(std::string_view text);

private:
    struct Slot {
        std::uint32_t start = 0;  // of the text in bytes_
        std::uint32_t size = 0;
        std::uint32_t hash = 0;   // the low bits of the text's hash
        std::uint32_t index = kEmpty;  // of its class in classes_
    };
    static constexpr std::uint32_t kEmpty = UINT32_MAX;

    void grow();

    std::string bytes_;  // every text met, one after another
    std::vector<Slot> slots_;  // open addressing; empty, or a power of two of them
    std::vector<StatementClass> classes_;
};

// The unit name that a statement of `kind` opens (kinds 2-8, 10 and 12), as written; none for
// every other kind. `text` is the statement after its label and construct name.
std::optional<std::string> unit_name(std::string_view text, StatementKind kind);

struct EndClass {
    StatementKind kind = StatementKind::Other;
    StatementCategory category = StatementCategory::UnitEnd;

    bool operator==(const EndClass&) const = default;
};

// Kind and category of an END statement from its lower-case words (words[0] is "end"): a
// construct end, END PROCEDURE, END FILE, or a unit end by default.
EndClass classify_end_words(std::span<const std::string_view> words);

}  // namespace kelvarine
