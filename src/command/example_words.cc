/*
 * Splits a shell-like line into words: quoted runs join the current word, a backslash-newline is
 * dropped, and blanks end a word.
 */
#include "command/example_words.h"

namespace zorv::command {

std::vector<std::string> SplitExample(std::string_view s) {
  std::vector<std::string> out;
  std::string cur;
  bool inWord = false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\'') {
      // inWord is set before the quote's contents, so an empty pair of quotes still makes a word.
      inWord = true;
      for (++i; i < s.size() && s[i] != '\''; ++i) cur += s[i];
    } else if (c == '"') {
      inWord = true;
      for (++i; i < s.size() && s[i] != '"'; ++i) {
        // Inside double quotes a backslash takes the next character as it is.
        if (s[i] == '\\' && i + 1 < s.size()) ++i;
        cur += s[i];
      }
    } else if (c == '\\' && i + 1 < s.size() && s[i + 1] == '\n') {
      ++i;
    } else if (c == ' ' || c == '\t' || c == '\n') {
      if (inWord) out.push_back(std::move(cur));
      cur.clear();
      inWord = false;
    } else {
      inWord = true;
      cur += c;
    }
  }
  if (inWord) out.push_back(std::move(cur));
  return out;
}

}  // namespace zorv::command
