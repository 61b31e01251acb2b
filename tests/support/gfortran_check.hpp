// gfortran as the judge of equivalence: compiles a text under a given file
// name in a temporary directory of its own (module files kept there with -J)
// and compares what gfortran accepts and the tree it builds, with source line
// numbers masked. Needs `gfortran` on the PATH; test code only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvarine::test {

// The options a text needs: -cpp for a preprocessed suffix (.F90, .F, .fpp and
// the like) or any '#' line, -fopenmp for any "!$" line, -fcoarray=single for
// a line that starts with CRITICAL (any case).
struct GfortranFlags {
    bool cpp = false;
    bool openmp = false;
    bool coarray = false;
    bool unlimited_line_length = false;  // -ffree-line-length-none: long lines are another stage's business
};
GfortranFlags gfortran_flags_for(std::string_view file_name, std::string_view text);

bool gfortran_available();

struct GfortranRun {
    bool accepted = false;     // gfortran exited with status 0
    std::string diagnostics;   // what it printed
    std::string tree;          // the masked -fdump-tree-original output (tree runs only)
};

// `gfortran -fsyntax-only` over the text saved as `file_name`.
GfortranRun gfortran_syntax(std::string_view file_name, std::string_view text, GfortranFlags flags);
// `gfortran -c -fdump-tree-original` over the text saved as `file_name`.
GfortranRun gfortran_tree(std::string_view file_name, std::string_view text, GfortranFlags flags);

// Replaces the numbers of ".line = N", "At line N" and "around line N" by N.
std::string mask_line_numbers(std::string_view dump);

// The tree with the blanks of every format that a FORMAT statement or a
// format literal hands to an I/O statement ("dt_parm.N.format") removed
// where they mean nothing, outside its quoted strings and Hollerith edit
// descriptors, and with its lengths masked: blanks between the edit
// descriptors of a format are insignificant, and gfortran keeps the text of
// a FORMAT statement as written.
std::string mask_format_blanks(std::string_view dump);

// The tree without RETURNs that do nothing: a "return;" of a function body
// right before its closing brace, and a return statement right before an
// identical one. A RETURN that ends a procedure compiles to one of them, and
// removing it leaves the program as it was.
std::string drop_terminal_returns(std::string_view tree);

// The column limit the judge compiles both texts under.
enum class LineLimit : std::uint8_t {
    Default,       // gfortran's own: column 132
    AsInputNeeds,  // column 132 where the input compiles so, else none
    None,          // none: a single stage leaves long lines to a later one
};

// The verdict on a formatted text: when gfortran accepts the input it accepts
// the output, and their masked trees are the same. Gives none when that
// holds or the input is refused; `checked` tells which.
std::optional<std::string> check_gfortran_equivalence(std::string_view file_name, std::string_view input,
                                                      std::string_view output, bool* checked = nullptr,
                                                      LineLimit limit = LineLimit::Default);

// One source of a project, by file name.
struct ProjectSource {
    std::string name;
    std::string text;
};

// Compiles the sources in the given (dependency) order in one scratch
// directory, so each finds the module files of those before it, with -cpp
// and the macro names as -D; the tree is every source's masked dump in order.
// `headers` are written beside them under their names (which may hold a
// directory) and never compiled; the directory of each is an include path.
GfortranRun gfortran_project_tree(std::span<const ProjectSource> sources, std::span<const std::string> defines,
                                  std::span<const ProjectSource> headers = {});

// The verdict on a formatted project (`output` holds the same names in the
// same order as `input`): when gfortran compiles the input it compiles the
// output to the same trees. None when that holds or the input is refused;
// `checked` tells which.
std::optional<std::string> check_gfortran_project_equivalence(std::span<const ProjectSource> input,
                                                              std::span<const ProjectSource> output,
                                                              std::span<const std::string> defines,
                                                              bool* checked = nullptr,
                                                              std::span<const ProjectSource> headers = {});

}  // namespace kelvarine::test
