// The line a running instance prints when a later launch hands its arguments over.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// `argv` as a debug list: ["a", "b"], with quotes and backslashes escaped,
// \t \r \n \0 written as such, other unprintable or combining characters as \u{hex}.
std::string format_argument_list(const std::vector<std::string>& argv);

// The values of the keys "access" and "refresh" become "***", in the query
// and in the fragment: the line goes to standard output and must not carry
// sign-in tokens. Keys are compared as the page reads them (percent escapes
// and "+" decoded, tabs and line breaks dropped), so no spelling that signs
// the page in is printed in clear.
std::string mask_tokens(std::string_view argument);

std::string second_instance_line(const std::vector<std::string>& argv);

}  // namespace velmora
