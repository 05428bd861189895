/*
 * Answers questions about message box button sets and file dialog filter strings, with no window
 * involved. buttons_of fixes the left-to-right order of a set, and answer_at and close_answer both
 * read that order rather than keep their own. parse_file_filter splits a filter string into
 * entries, and filter_extension picks one entry of that result. Nothing is kept between calls.
 */
#include "platform/gui/dialogs.hpp"

namespace telk::platform {

std::vector<Answer> buttons_of(MessageButtons buttons) {
  switch (buttons) {
    case MessageButtons::OK: return {Answer::OK};
    case MessageButtons::OKCancel: return {Answer::OK, Answer::Cancel};
    case MessageButtons::AbortRetryIgnore: return {Answer::Abort, Answer::Retry, Answer::Ignore};
    case MessageButtons::YesNoCancel: return {Answer::Yes, Answer::No, Answer::Cancel};
    case MessageButtons::YesNo: return {Answer::Yes, Answer::No};
    case MessageButtons::RetryCancel: return {Answer::Retry, Answer::Cancel};
  }
  // Reached only by a number cast to the enum that matches no case. The set must not be empty,
  // because answer_at calls front() on it.
  return {Answer::OK};
}

Answer answer_at(MessageButtons buttons, int position) {
  const auto set = buttons_of(buttons);
  if (position < 1 || position > static_cast<int>(set.size())) return set.front();
  return set[static_cast<std::size_t>(position - 1)];
}

Answer close_answer(MessageButtons buttons, int default_button) {
  for (Answer a : buttons_of(buttons))
    if (a == Answer::Cancel) return a;
  if (buttons == MessageButtons::OK) return Answer::OK;
  return answer_at(buttons, default_button);
}

const char* answer_name(Answer answer) {
  switch (answer) {
    case Answer::OK: return "OK";
    case Answer::Cancel: return "Cancel";
    case Answer::Abort: return "Abort";
    case Answer::Retry: return "Retry";
    case Answer::Ignore: return "Ignore";
    case Answer::Yes: return "Yes";
    case Answer::No: return "No";
  }
  return "?";
}

std::vector<FileFilter> parse_file_filter(const std::string& filter) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The <= lets a filter that ends in "|" yield a last, empty part.
  while (start <= filter.size()) {
    const std::size_t bar = filter.find('|', start);
    if (bar == std::string::npos) {
      parts.push_back(filter.substr(start));
      break;
    }
    parts.push_back(filter.substr(start, bar - start));
    start = bar + 1;
  }
  std::vector<FileFilter> out;
  // Parts are taken in pairs: "Text|*.txt|All" has three parts and gives one entry.
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    FileFilter f;
    f.description = parts[i];
    const std::string& list = parts[i + 1];
    std::size_t s = 0;
    while (s <= list.size()) {
      const std::size_t semi = list.find(';', s);
      std::string p = list.substr(s, semi == std::string::npos ? std::string::npos : semi - s);
      const auto first = p.find_first_not_of(' ');
      const auto last = p.find_last_not_of(' ');
      // Empty or all-blank patterns are skipped, so an entry can end up with no patterns.
      if (first != std::string::npos) f.patterns.push_back(p.substr(first, last - first + 1));
      if (semi == std::string::npos) break;
      s = semi + 1;
    }
    out.push_back(std::move(f));
  }
  return out;
}

std::string filter_extension(const std::string& filter, int index) {
  const std::vector<FileFilter> entries = parse_file_filter(filter);
  if (index < 1 || index > static_cast<int>(entries.size())) return {};
  const std::vector<std::string>& patterns = entries[static_cast<std::size_t>(index - 1)].patterns;
  if (patterns.empty() || patterns.front().size() < 3 || patterns.front().compare(0, 2, "*.") != 0) return {};
  const std::string ext = patterns.front().substr(2);
  // "*.*" passes the prefix test above and is refused here, as is "*.tar.gz" for its second dot.
  if (ext.find_first_of("*?[]./") != std::string::npos) return {};
  return ext;
}

}  // namespace telk::platform
